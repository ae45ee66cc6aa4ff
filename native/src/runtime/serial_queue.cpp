/*
 * Each post appends its job under the lock, and only a post that finds no drain under way spawns a
 * detached pool task. That task runs jobs in order until the deque is empty, then clears
 * `draining` and wakes `wait_idle`.
 */
#include "runtime/serial_queue.h"

#include "runtime/task.h"

namespace pellux::runtime {

SerialQueue::SerialQueue() : jobs_(std::make_shared<Jobs>()) {}

void SerialQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(jobs_->mutex);
    jobs_->waiting.push_back(std::move(job));
    // A drain under way will reach this job; a second drain task would run jobs side by side.
    if (jobs_->draining) return;
    jobs_->draining = true;
  }
  spawn_detached([jobs = jobs_] { drain(jobs); });
}

bool SerialQueue::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(jobs_->mutex);
  // `draining` stays set while the last job runs, so a job under way counts.
  return jobs_->idle.wait_for(lock, limit, [this] { return !jobs_->draining; });
}

void SerialQueue::drain(const std::shared_ptr<Jobs>& jobs) {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(jobs->mutex);
      if (jobs->waiting.empty()) {
        jobs->draining = false;
        jobs->idle.notify_all();
        return;
      }
      job = std::move(jobs->waiting.front());
      jobs->waiting.pop_front();
    }
    job();
  }
}

}  // namespace pellux::runtime
