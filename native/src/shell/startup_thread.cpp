/*
 * Runs a callable on a new pthread with a larger stack and blocks until it returns.
 */
#include <pthread.h>

#include "shell/startup.h"
#include "util/os_error.h"

namespace pellux::shell {
namespace {

void* startup_thread_main(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

Status<> run_on_startup_thread(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kStartupStackSize);
  pthread_t thread{};
  if (rc == 0)
    rc = pthread_create(&thread, &attr, &startup_thread_main, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  // rc holds either the stack-size failure or the create failure, and the attributes are destroyed
  // on both paths first.
  if (rc != 0) return make_error(os_error_text(rc));
  pthread_setname_np(thread, "gen-context");
  // Joining before returning keeps the referenced fn alive for the thread's whole run.
  pthread_join(thread, nullptr);
  return ok_unit;
}

}  // namespace pellux::shell
