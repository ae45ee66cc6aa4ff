#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/command.h"

namespace pellux::downloads {

// The body reaches the file in writes of at least this many bytes (the last
// one of a stop or of the body may be shorter): a fraction of the calls of
// the pieces as they arrive, and still small enough to stay in the cache.
inline constexpr std::size_t kWriteGatherBytes = 256 * 1024;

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
