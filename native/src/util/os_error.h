#pragma once

#include <string>

namespace pellux {

// The operating system's text for an errno value, e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace pellux
