#pragma once

#include <mutex>
#include <utility>

namespace pellux {

// A value behind its own mutex. `with` holds the lock only for the call, which
// keeps the rule that no lock is held across a wait easy to follow.
template <class T>
class Locked {
 public:
  template <class F>
  decltype(auto) with(F&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(value_);
  }

  template <class F>
  decltype(auto) with(F&& fn) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(fn)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace pellux
