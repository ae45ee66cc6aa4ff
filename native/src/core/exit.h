#pragma once

#include <chrono>

#include "core/app_state.h"

namespace pellux {

// How long the end of the process waits for transfer-state calls under way:
// enough for a large document to reach the disk, not so long that a hung disk
// keeps a closed application alive.
inline constexpr std::chrono::milliseconds kStateWriteGrace{5000};

// Ends the process with `code` once the transfer-state calls already made have
// finished, or once `grace` has passed. A save cut off here would leave the
// previous document on disk, and with it a list the user has since changed.
// No destructors run: detached command tasks may still use the shared state.
[[noreturn]] void exit_after_state_writes(AppState& state, int code,
                                          std::chrono::milliseconds grace = kStateWriteGrace);

}  // namespace pellux
