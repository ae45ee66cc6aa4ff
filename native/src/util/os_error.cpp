#include "util/os_error.h"

#include <system_error>

namespace pellux {

std::string os_error_text(int error_number) {
  // The generic category is the C library's own text for an errno value, on
  // every system, without a buffer of our own.
  return std::generic_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace pellux
