/*
 * Waits a bounded time for pending transfer-state calls, then ends the process at once.
 */
#include "core/exit.h"

#include <cstdio>
#include <cstdlib>

namespace pellux {

void exit_after_state_writes(AppState& state, int code, std::chrono::milliseconds grace) {
  if (!state.state_file_calls.wait_idle(grace)) {
    std::fprintf(stderr, "transfer state still being written after %lld ms; exiting without it\n",
                 static_cast<long long>(grace.count()));
  }
  // std::_Exit flushes no stdio buffers, so pending output is written here.
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace pellux
