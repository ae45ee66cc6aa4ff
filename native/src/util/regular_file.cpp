#include "util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pellux {

RegularFile open_regular_file(const std::string& path, int flags, mode_t mode) {
  RegularFile out;
  // Looked at first, so that no device is opened at all; the check after the
  // open catches one put in place in between.
  struct stat before {};
  const int looked = (flags & O_NOFOLLOW) ? ::lstat(path.c_str(), &before) : ::stat(path.c_str(), &before);
  if (looked == 0 && !S_ISREG(before.st_mode)) {
    out.not_regular = true;
    return out;
  }
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    const int error = errno;
    // ENXIO: a FIFO without a reader opened for writing, or a socket.
    out.not_regular = error == ENXIO;
    out.os_error = error;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.os_error = errno;
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.not_regular = true;
    ::close(fd);
    return out;
  }
  // Regular files ignore O_NONBLOCK; cleared so the descriptor reads as asked.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out.fd = fd;
  return out;
}

std::string not_regular_file_text(const std::string& path) { return "Not a regular file: " + path; }

}  // namespace pellux
