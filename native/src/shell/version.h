#pragma once

namespace pellux::shell {

// The version of the shell itself, as opposed to the application's.
inline constexpr const char* kShellVersion = "1.0.0";

}  // namespace pellux::shell
