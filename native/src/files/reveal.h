#pragma once

#include <string>

#include "platform/file_system.h"
#include "util/result.h"

namespace pellux::files {

// Opens the system's file manager on the folder of `path`, with the file
// selected where the file manager can do that. Each platform has its own;
// what it looks up on disk it looks up through `files`.
Status<> reveal_in_file_manager(platform::FileSystem& files, const std::string& path);

}  // namespace pellux::files
