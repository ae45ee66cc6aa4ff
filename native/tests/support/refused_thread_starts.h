#pragma once

// Whether threads can be started. Only a test program built with
// support/thread_starts/refused_thread_starts.cpp has these: it puts its own
// pthread_create before the library's.
namespace pellux::testing {

// While one lives, no thread can be started, as when the system has none
// left to give.
class RefusedThreadStarts {
 public:
  RefusedThreadStarts();
  ~RefusedThreadStarts();
  RefusedThreadStarts(const RefusedThreadStarts&) = delete;
  RefusedThreadStarts& operator=(const RefusedThreadStarts&) = delete;
};

}  // namespace pellux::testing
