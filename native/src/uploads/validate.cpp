#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "uploads/commands.h"
#include "util/os_error.h"

namespace pellux::uploads {
namespace {

// Whole milliseconds since the epoch, or null before it.
json mtime_millis(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return nullptr;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

json invalid(std::uint64_t size, json mtime, std::string reason) {
  return json{{"currentMtime", std::move(mtime)},
              {"currentSize", size},
              {"reason", std::move(reason)},
              {"valid", false}};
}

// Reads one byte from the start; an empty read is the end-of-file failure.
std::optional<std::string> first_byte_error(int fd) {
  char byte;
  for (;;) {
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return std::nullopt;
    if (n == 0) return std::string("unexpected end of file");
    if (errno != EINTR) return os_error_text(errno);
  }
}

}  // namespace

json validate_file_for_upload(const std::string& file_path, std::optional<std::uint64_t> expected_size) {
  struct stat st {};
  if (::stat(file_path.c_str(), &st) != 0) return invalid(0, nullptr, "File not found: " + file_path);
  if (::stat(file_path.c_str(), &st) != 0) {
    return invalid(0, nullptr, "Cannot read file metadata: " + os_error_text(errno));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const json mtime = mtime_millis(st);
  if (size == 0) return invalid(0, mtime, "File is empty");
  if (expected_size && *expected_size != size) {
    return invalid(size, mtime,
                   "File size changed: was " + std::to_string(*expected_size) + " bytes, now " +
                       std::to_string(size) + " bytes. File may have been modified while paused.");
  }
  const int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return invalid(size, mtime, "Cannot open file for reading: " + os_error_text(errno));
  const auto read_error = first_byte_error(fd);
  ::close(fd);
  if (read_error) return invalid(size, mtime, "File is not readable: " + *read_error);
  return json{{"currentMtime", mtime}, {"currentSize", size}, {"valid", true}};
}

}  // namespace pellux::uploads
