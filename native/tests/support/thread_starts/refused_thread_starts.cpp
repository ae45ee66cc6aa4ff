/*
 * Replaces pthread_create so that each thread start fails with EAGAIN while a RefusedThreadStarts
 * object lives. At other times it passes the call on to the next definition after this one.
 */
#include "support/refused_thread_starts.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> g_thread_starts_refused{false};

}  // namespace

// The calls of the program's own code bind here before the library's.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  // The next definition is looked up once, on the first call, even if starts are being refused at
  // that moment.
  static const auto forward = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (g_thread_starts_refused.load()) return EAGAIN;
  return forward(thread, attr, start, arg);
}

namespace pellux::testing {

RefusedThreadStarts::RefusedThreadStarts() { g_thread_starts_refused = true; }
RefusedThreadStarts::~RefusedThreadStarts() { g_thread_starts_refused = false; }

}  // namespace pellux::testing
