#pragma once

#include <sys/types.h>

#include <string>

namespace pellux {

// What opening a file that must be regular gave: a descriptor, or why not.
struct RegularFile {
  int fd = -1;
  int os_error = 0;          // the system's errno when the open itself failed
  bool not_regular = false;  // a FIFO, device, socket or folder; with O_NOFOLLOW, also a link
};

// Opens `path` with `flags` (plus O_CLOEXEC) only if it is a regular file. The
// open never waits: a FIFO or device would otherwise block it until a peer
// turns up, beyond the reach of any pause.
RegularFile open_regular_file(const std::string& path, int flags, mode_t mode = 0);

// "Not a regular file: {path}"
std::string not_regular_file_text(const std::string& path);

}  // namespace pellux
