#pragma once

namespace pellux::app {

// Starts the application and gives the main thread to the shell's event loop
// until the window is gone; then ends the process. A start-up failure ends the
// process with exit code 101.
[[noreturn]] void run();

}  // namespace pellux::app
