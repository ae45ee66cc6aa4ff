#pragma once

#include <glib.h>

#include <chrono>

namespace pellux::testing {

// Iterates the main loop until `done` or the deadline; true when done.
template <typename Pred>
bool run_main_loop_until(Pred done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

}  // namespace pellux::testing
