#include "downloads/commands.h"

namespace pellux::downloads {
namespace {

void stop(const DownloadTask& task) {
  // The flag first: a task still reading pieces sees it even before the abort lands.
  task.paused->store(true);
  task.abort.abort();
}

}  // namespace

// Each pause leaves its sign before it looks for running downloads, and a
// starting download registers before it looks for signs; whichever comes second
// sees the other, so no pause is lost.
bool pause_download(AppState& state, const std::string& video_id) {
  state.paused_downloads.with([&](auto& ids) { ids.insert(video_id); });
  return state.download_tasks.with([&](auto& tasks) {
    const auto it = tasks.find(video_id);
    if (it == tasks.end()) return false;
    stop(it->second);
    tasks.erase(it);
    return true;
  });
}

std::uint64_t pause_all_downloads(AppState& state) {
  state.pause_all_generation.fetch_add(1);
  return state.download_tasks.with([](auto& tasks) {
    const std::uint64_t count = tasks.size();
    for (const auto& [id, task] : tasks) stop(task);
    tasks.clear();
    return count;
  });
}

void start_download_transfer(AppState& state, const std::string& video_id) {
  state.paused_downloads.with([&](auto& ids) { ids.erase(video_id); });
}

}  // namespace pellux::downloads
