#include "runtime/serial_queue.h"

#include "runtime/task.h"

namespace pellux::runtime {

SerialQueue::SerialQueue() : jobs_(std::make_shared<Jobs>()) {}

void SerialQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(jobs_->mutex);
    jobs_->waiting.push_back(std::move(job));
    if (jobs_->draining) return;
    jobs_->draining = true;
  }
  spawn_detached([jobs = jobs_] { drain(jobs); });
}

void SerialQueue::drain(const std::shared_ptr<Jobs>& jobs) {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(jobs->mutex);
      if (jobs->waiting.empty()) {
        jobs->draining = false;
        return;
      }
      job = std::move(jobs->waiting.front());
      jobs->waiting.pop_front();
    }
    job();
  }
}

}  // namespace pellux::runtime
