#pragma once

#include <string>

#include "util/result.h"

namespace pellux::files {

// Opens the system's file manager on the folder of `path`, with the file
// selected where the file manager can do that. Each platform has its own.
Status<> reveal_in_file_manager(const std::string& path);

}  // namespace pellux::files
