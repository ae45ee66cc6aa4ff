#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/locked.h"
#include "platform/file_system.h"
#include "runtime/serial_queue.h"
#include "runtime/task.h"

namespace pellux {

// One running native download: the abort handle of its task and the flag that
// tells the task it was paused rather than failed.
struct DownloadTask {
  runtime::AbortHandle abort;
  std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
};

// An open upload file. Shared so that a chunk still being sent keeps the file
// open after `close_upload_file` has taken the entry out of the map.
struct UploadFileHandle {
  UploadFileHandle(std::unique_ptr<platform::ReadableFile> file, std::uint64_t file_size)
      : file(std::move(file)), file_size(file_size) {}

  std::unique_ptr<platform::ReadableFile> file;
  std::uint64_t file_size;
};

// Native state that outlives a command call. Each map and set has its own lock,
// held only for the map operation; no task ever holds two at once.
struct AppState {
  Locked<std::map<std::string, DownloadTask>> download_tasks;
  Locked<std::set<std::string>> paused_downloads;
  Locked<std::map<std::string, std::map<std::uint64_t, runtime::AbortHandle>>> upload_requests;
  Locked<std::set<std::string>> paused_uploads;
  std::mutex state_file_lock;
  // The transfer-state commands take effect in the order they arrive: a save
  // never lands after a later one, and a get sees every save sent before it.
  runtime::SerialQueue state_file_calls;
  Locked<std::map<std::string, std::shared_ptr<UploadFileHandle>>> upload_files;
  std::atomic<std::uint64_t> pause_all_generation{0};
  std::atomic<std::uint64_t> next_upload_handle{0};
  std::atomic<std::uint64_t> next_request_id{0};
};

}  // namespace pellux
