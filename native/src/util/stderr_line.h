#pragma once

#include <string_view>

namespace pellux::util {

// Writes `line` (its own newline included) to standard error in one write,
// so that lines written from several threads at once do not interleave.
void write_stderr_line(std::string_view line);

}  // namespace pellux::util
