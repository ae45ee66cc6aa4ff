/*
 * Serialises download calls per state and video through one process-wide map under one mutex. A
 * newcomer marks the current turn superseded, stops its download, and waits on the condition
 * variable until that turn's destructor erases it and notifies.
 */
#include "downloads/call_turns.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace pellux::downloads {

struct VideoCallTurn::Turn {
  bool superseded = false;
};

namespace {

struct Turns {
  std::mutex mutex;
  std::condition_variable released;
  // Keyed by state as well as video, so separate AppState objects never wait on each other.
  std::map<std::pair<const AppState*, std::string>, std::shared_ptr<VideoCallTurn::Turn>> held;
};

Turns& turns() {
  static Turns all;
  return all;
}

}  // namespace

void stop_registered_download(AppState& state, const std::string& video_id) {
  state.download_tasks.with([&](auto& tasks) {
    const auto it = tasks.find(video_id);
    if (it == tasks.end()) return;
    it->second.paused->store(true);
    it->second.abort.abort();
  });
}

VideoCallTurn::VideoCallTurn(AppState& state, std::string video_id) : key_(&state, std::move(video_id)) {
  Turns& all = turns();
  std::unique_lock lock(all.mutex);
  for (;;) {
    const auto it = all.held.find(key_);
    if (it == all.held.end()) break;
    if (it->second->superseded) {
      // Another newer call has already marked this turn. Wait until the entry is erased, then look
      // again, because a third call may have taken the place by then.
      all.released.wait(lock);
      continue;
    }
    // The sign first, then the look: the earlier call either is registered
    // now and is stopped here, or registers later and finds the sign.
    it->second->superseded = true;
    lock.unlock();
    stop_registered_download(state, key_.second);
    lock.lock();
  }
  turn_ = std::make_shared<Turn>();
  all.held.emplace(key_, turn_);
}

VideoCallTurn::~VideoCallTurn() {
  Turns& all = turns();
  std::lock_guard lock(all.mutex);
  all.held.erase(key_);
  all.released.notify_all();
}

bool VideoCallTurn::superseded() const {
  std::lock_guard lock(turns().mutex);
  return turn_->superseded;
}

}  // namespace pellux::downloads
