#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace pellux::runtime {

// An elastic pool of threads: a job never waits for a busy thread while the
// pool is below its cap, so a task that blocks (on the network, a lock, another
// task) holds up only its own thread. Idle threads are reused and retire after
// a while.
class ThreadPool {
 public:
  explicit ThreadPool(std::size_t max_threads = 512);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> job);

  std::size_t thread_count() const;

 private:
  void worker_loop();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_gone_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The process-wide pool that runs every command and background task.
ThreadPool& pool();

}  // namespace pellux::runtime
