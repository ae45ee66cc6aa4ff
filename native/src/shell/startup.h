#pragma once

#include <cstddef>
#include <functional>

#include "util/result.h"

namespace pellux::shell {

inline constexpr std::size_t kStartupStackSize = 8 * 1024 * 1024;

// Runs `fn` on a new thread with an 8 MiB stack and waits for it; fails with
// the system's text when the thread cannot be created.
Status<> run_on_startup_thread(const std::function<void()>& fn);

}  // namespace pellux::shell
