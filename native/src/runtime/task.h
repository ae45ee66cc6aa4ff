#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/cancel.h"
#include "runtime/pool.h"

namespace pellux::runtime {

// Asks a task to stop; never waits for it. Cheap to copy.
class AbortHandle {
 public:
  AbortHandle() = default;
  explicit AbortHandle(CancelTokenPtr token) : token_(std::move(token)) {}
  void abort() const {
    if (token_) token_->cancel();
  }
  bool is_aborted() const { return token_ && token_->is_cancelled(); }

 private:
  CancelTokenPtr token_;
};

namespace detail {
template <class T>
struct TaskState {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<T> value;  // empty when the task was aborted before it finished
  CancelTokenPtr token = std::make_shared<CancelToken>();
};

// Runs `fn` with `token` as the thread's current token, and restores the one
// before, so nested runs and pool threads that are reused see the right one.
template <class F>
std::invoke_result_t<F> run_with_token(const CancelTokenPtr& token, F& fn) {
  struct Restore {
    CancelTokenPtr previous = current_token();
    ~Restore() { set_current_token(std::move(previous)); }
  } restore;
  set_current_token(token);
  return fn();
}
}  // namespace detail

// A spawned task. `join` waits for it and yields its value, or nothing when it
// was aborted before it finished. Dropping the handle detaches the task.
template <class T>
class TaskHandle {
 public:
  explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  std::optional<T> join() {
    std::unique_lock lock(state_->mutex);
    state_->done_cv.wait(lock, [this] { return state_->done; });
    return std::move(state_->value);
  }

  void abort() const { state_->token->cancel(); }
  AbortHandle abort_handle() const { return AbortHandle(state_->token); }
  bool is_finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Runs `fn` on the pool with its own cancellation token, which `fn` sees as
// `current_token()`. A task aborted before it returns yields no value.
template <class F, class T = std::invoke_result_t<F>>
TaskHandle<T> spawn(F fn) {
  static_assert(!std::is_void_v<T>, "tasks return a value; use Unit for none");
  auto state = std::make_shared<detail::TaskState<T>>();
  pool().submit([state, fn = std::move(fn)]() mutable {
    std::optional<T> result;
    try {
      T value = detail::run_with_token(state->token, fn);
      // Decided the moment `fn` returns: an abort that lands while the value
      // is handed over came after the task finished and must not drop it.
      if (!state->token->is_cancelled()) result.emplace(std::move(value));
    } catch (...) {
      // A task that throws ends like an aborted one: no value.
    }
    std::lock_guard lock(state->mutex);
    state->value = std::move(result);
    state->done = true;
    state->done_cv.notify_all();
  });
  return TaskHandle<T>(std::move(state));
}

// Runs `fn` on the calling thread as an abortable piece of work: whoever holds
// an `AbortHandle` of `token` can cancel it as they would a spawned task, but
// no pool thread sits waiting for another. `fn` sees `token` as
// `current_token()` and answers for itself what an abort did to it.
template <class F>
std::invoke_result_t<F> run_abortable(const CancelTokenPtr& token, F fn) {
  return detail::run_with_token(token, fn);
}

// Runs `fn` on the pool without a handle; nothing can cancel it.
template <class F>
void spawn_detached(F fn) {
  pool().submit([fn = std::move(fn)]() mutable {
    detail::set_current_token(nullptr);
    fn();
  });
}

}  // namespace pellux::runtime
