#pragma once

#include <functional>

#include "shell/backend.h"
#include "util/result.h"

namespace pellux::app {

// Starts the application and gives the main thread to the shell's event loop
// until the window is gone; then ends the process. A start-up failure ends the
// process with exit code 101.
[[noreturn]] void run();

}  // namespace pellux::app

namespace pellux::shell {

inline constexpr std::size_t kStartupStackSize = 8 * 1024 * 1024;

// Runs `fn` on a new thread with an 8 MiB stack and waits for it; fails with
// the system's text when the thread cannot be created.
Status<> run_on_startup_thread(const std::function<void()>& fn);

// Configuration, permission set, assets and window icon, checked.
Result<AppContext> build_context();

}  // namespace pellux::shell
