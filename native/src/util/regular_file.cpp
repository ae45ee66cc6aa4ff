/*
 * Formats the error text for a path that is not regular.
 */
#include "util/regular_file.h"

namespace pellux {

std::string not_regular_file_text(const std::string& path) { return "Not a regular file: " + path; }

}  // namespace pellux
