#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace pellux::runtime {

// Runs the jobs posted to it on the pool one at a time, in the order they were
// posted. A job waiting for its turn holds no thread; the queue is drained by
// one pool task while it has jobs. Jobs must not throw.
class SerialQueue {
 public:
  SerialQueue();
  void post(std::function<void()> job);
  // Waits until no job is waiting or running, or until `limit` has passed;
  // answers whether the queue went idle.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  struct Jobs {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> waiting;
    bool draining = false;
  };
  // Shared with the draining task, which may still be on its way out when the
  // owner of the queue is gone.
  static void drain(const std::shared_ptr<Jobs>& jobs);

  std::shared_ptr<Jobs> jobs_;
};

}  // namespace pellux::runtime
