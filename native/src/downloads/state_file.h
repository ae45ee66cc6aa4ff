/*
 * Declares the name of the download state file and the commands that save and read it from the app
 * data folder.
 */
#pragma once

#include <filesystem>
#include "core/command.h"
#include "platform/file_system.h"

namespace pellux::downloads {

// The backup and temporary copies take this name with `.json.bak` and `.json.tmp` in place of
// `.json`.
inline constexpr const char* kStateFileName = "download-state.json";

CommandResult save_download_state(AppState& state, const std::filesystem::path& data_dir, const json& value,
                                  platform::FileSystem& files);
CommandResult get_download_state(AppState& state, const std::filesystem::path& data_dir,
                                 platform::FileSystem& files);

}  // namespace pellux::downloads
