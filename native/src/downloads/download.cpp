#include <exception>

#include "downloads/call_turns.h"
#include "downloads/commands.h"
#include "downloads/worker.h"
#include "runtime/task.h"
#include "util/regular_file.h"

namespace pellux::downloads {
namespace {

namespace fs = std::filesystem;

Status<> ensure_parent_folder(platform::FileSystem& files, const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty() || files.stat(parent)) return ok_unit;
  if (auto made = files.create_folders(parent); !made) return platform::to_error(made.error());
  return ok_unit;
}

Status<> remove_old_file(platform::FileSystem& files, const fs::path& path) {
  if (!files.stat(path)) return ok_unit;
  if (auto removed = files.remove(path); !removed) return platform::to_error(removed.error());
  return ok_unit;
}

// The length on disk, or why the path cannot be downloaded to. A link is
// measured as itself, not as the file it points to, and refused. A file with
// other names is never resumed: the worker replaces it, so the download
// starts from nothing.
Result<std::uint64_t> existing_length(platform::FileSystem& files, const fs::path& path) {
  auto info = files.stat(path, platform::Links::Refuse);
  if (!info) return std::uint64_t{0};
  if (info->type != platform::FileType::Regular) return make_error(not_regular_file_text(path.string()));
  if (info->names > 1) return std::uint64_t{0};
  return info->size;
}

}  // namespace

CommandResult download_file_resumable(AppState& state, AppHandle& app, const DownloadArgs& args,
                                      const std::function<void()>& after_preparation) {
  const std::string video_id = args.video_id;
  const fs::path path(args.local_path);
  // Taken before any file work, so a pause-all that lands while the folder is
  // made or the old file removed still stops this download.
  const std::uint64_t generation = state.pause_all_generation.load();
  const VideoCallTurn turn(state, video_id);

  platform::FileSystem& files = app.files();
  if (auto made = ensure_parent_folder(files, path); !made) return made.error();
  if (args.overwrite) {
    if (auto removed = remove_old_file(files, path); !removed) return removed.error();
  }

  WorkerInput input;
  input.app = &app;
  input.url = args.url;
  input.path = path;
  input.video_id = video_id;
  input.pause_flag = std::make_shared<std::atomic<bool>>(false);
  auto length = existing_length(files, path);
  if (!length) return length.error();
  input.existing_length = *length;
  if (after_preparation) after_preparation();

  // The worker runs on this command's own thread: waiting here for a task of
  // the same pool would let a burst of downloads fill the pool with waiters.
  const auto token = std::make_shared<runtime::CancelToken>();
  state.download_tasks.with([&](auto& tasks) {
    tasks.insert_or_assign(video_id, DownloadTask{runtime::AbortHandle(token), input.pause_flag});
  });
  // Registered first, then looking for pause signs: a pause command that ran
  // before the registration left a sign that is found here.
  const bool marked = state.paused_downloads.with([&](const auto& ids) { return ids.count(video_id) > 0; });
  if (marked || state.pause_all_generation.load() != generation || turn.superseded()) {
    stop_registered_download(state, video_id);
  }

  CommandResult outcome = runtime::run_abortable(token, [&input]() -> CommandResult {
    try {
      return download_worker(input);
    } catch (const std::exception& e) {
      return make_error(std::string("task download_worker failed abnormally: ") + e.what());
    } catch (...) {
      return make_error("task download_worker failed abnormally");
    }
  });
  state.download_tasks.with([&](auto& tasks) { tasks.erase(video_id); });
  return outcome;
}

}  // namespace pellux::downloads
