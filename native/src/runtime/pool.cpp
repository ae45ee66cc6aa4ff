#include "runtime/pool.h"

#include <chrono>
#include <thread>

namespace pellux::runtime {
namespace {
constexpr auto kIdleRetirement = std::chrono::seconds(30);
}

ThreadPool::ThreadPool(std::size_t max_threads) : max_threads_(max_threads) {}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  all_gone_.wait(lock, [this] { return threads_ == 0; });
}

void ThreadPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ >= jobs_.size() || threads_ >= max_threads_) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  try {
    std::thread([this] { worker_loop(); }).detach();
  } catch (...) {
    // Not started: counted, it would hold a place of the cap for good. The
    // job stays queued for the next thread that starts.
    --threads_;
    throw;
  }
}

std::size_t ThreadPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void ThreadPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woke = wake_.wait_for(lock, kIdleRetirement, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!woke || (stopping_ && jobs_.empty())) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) all_gone_.notify_all();
}

ThreadPool& pool() {
  // Never destroyed: detached command tasks may still run while the process exits.
  static auto* instance = new ThreadPool();
  return *instance;
}

}  // namespace pellux::runtime
