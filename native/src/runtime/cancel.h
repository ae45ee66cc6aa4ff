#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pellux::runtime {

// Cancellation shared between a task and whoever may abort it. Long waits
// (HTTP transfers, file loops) check it or register a callback that wakes them.
class CancelToken {
 public:
  void cancel();
  bool is_cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Runs `fn` once when the token is cancelled (at once if it already is).
  // Returns an id for `remove_callback`. Callbacks must be short and must not
  // use the token themselves.
  std::uint64_t add_callback(std::function<void()> fn);
  void remove_callback(std::uint64_t id);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks_;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

// Keeps a cancellation callback registered for the lifetime of the object.
class CancelCallback {
 public:
  CancelCallback(CancelTokenPtr token, std::function<void()> fn);
  ~CancelCallback();
  CancelCallback(const CancelCallback&) = delete;
  CancelCallback& operator=(const CancelCallback&) = delete;

 private:
  CancelTokenPtr token_;
  std::uint64_t id_ = 0;
};

// The token of the task running on this thread (null outside spawned tasks).
CancelTokenPtr current_token();

// True when the task running on this thread has been asked to stop.
bool current_task_cancelled();

namespace detail {
void set_current_token(CancelTokenPtr token);
}

}  // namespace pellux::runtime
