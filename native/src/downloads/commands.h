#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/command.h"

namespace pellux::downloads {

// download_file_resumable, start_download_transfer, pause_download,
// pause_all_downloads, verify_download_file, delete_download_file,
// get_download_state, save_download_state.
void register_commands(CommandTable& table);

struct DownloadArgs {
  std::string url;
  std::string local_path;
  std::string video_id;
  bool overwrite = false;
};

// `after_preparation` runs between the pause-all snapshot and the start of the
// task; tests use it to land pauses in that window.
CommandResult download_file_resumable(AppState& state, AppHandle& app, const DownloadArgs& args,
                                      const std::function<void()>& after_preparation = {});

bool pause_download(AppState& state, const std::string& video_id);
std::uint64_t pause_all_downloads(AppState& state);
void start_download_transfer(AppState& state, const std::string& video_id);

CommandResult verify_download_file(platform::FileSystem& files, const std::string& local_path,
                                   const std::optional<std::string>& stream_url);
CommandResult delete_download_file(platform::FileSystem& files, const std::string& path);

}  // namespace pellux::downloads
