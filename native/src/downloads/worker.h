#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/command.h"

namespace pellux::downloads {

// What one download task needs; the command body fills it before spawning.
struct WorkerInput {
  AppHandle* app = nullptr;
  std::string url;
  std::filesystem::path path;
  std::string video_id;
  std::shared_ptr<std::atomic<bool>> pause_flag;
  std::uint64_t existing_length = 0;
};

// One GET of the link, streamed into the file. Answers the completed result,
// the short completed result (416 over a complete file), the paused result
// (pause flag seen or task aborted), or an error text.
CommandResult download_worker(const WorkerInput& input);

json paused_result();

}  // namespace pellux::downloads
