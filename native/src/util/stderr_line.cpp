/*
 * Writes one line to standard error, then flushes it straight away.
 */
#include "util/stderr_line.h"

#include <cstdio>

namespace pellux::util {

void write_stderr_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace pellux::util
