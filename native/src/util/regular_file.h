#pragma once

#include <string>

namespace pellux {

// "Not a regular file: {path}"
std::string not_regular_file_text(const std::string& path);

}  // namespace pellux
