#include "runtime/cancel.h"

namespace pellux::runtime {
namespace {
thread_local CancelTokenPtr t_current_token;
}

void CancelToken::cancel() {
  // Callbacks run under the lock so that `remove_callback` cannot return while
  // one of them is still running against an object that is about to go away.
  std::lock_guard lock(mutex_);
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  for (auto& [id, fn] : callbacks_) fn();
  callbacks_.clear();
}

std::uint64_t CancelToken::add_callback(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_.load(std::memory_order_acquire)) {
      const auto id = next_id_++;
      callbacks_.emplace_back(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

void CancelToken::remove_callback(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(callbacks_, [id](const auto& entry) { return entry.first == id; });
}

CancelCallback::CancelCallback(CancelTokenPtr token, std::function<void()> fn) : token_(std::move(token)) {
  if (token_) id_ = token_->add_callback(std::move(fn));
}

CancelCallback::~CancelCallback() {
  if (token_ && id_ != 0) token_->remove_callback(id_);
}

CancelTokenPtr current_token() { return t_current_token; }

bool current_task_cancelled() { return t_current_token && t_current_token->is_cancelled(); }

void detail::set_current_token(CancelTokenPtr token) { t_current_token = std::move(token); }

}  // namespace pellux::runtime
