/*
 * Implements `StateFileSystem` on POSIX with system calls and `std::filesystem`, turning each
 * failure into an error from its OS error code. `system_state_files` hands out one shared
 * instance, built on first use.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "downloads/state_file.h"
#include "util/os_error.h"

namespace pellux::downloads {
namespace {

// Must run right after the failing call, before anything else can change `errno`.
Error last_os_error() { return make_error(os_error_text(errno)); }

class PosixStateFiles final : public StateFileSystem {
 public:
  bool exists(const Path& path) override {
    struct stat st {};
    // `stat` follows links, so a dangling link or any stat failure, such as missing permission,
    // reads as not existing.
    return ::stat(path.c_str(), &st) == 0;
  }

  Result<std::string> read_bytes(const Path& path) override {
    // `O_CLOEXEC` keeps the descriptor out of any child process started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_os_error();
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // A read interrupted by a signal is retried.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Captured before `close`, which could overwrite `errno`.
        Error error = last_os_error();
        ::close(fd);
        return error;
      }
      // Zero bytes means end of file.
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
  }

  Status<> create_folders(const Path& path) override {
    std::error_code ec;
    // Folders that already exist are not an error.
    std::filesystem::create_directories(path, ec);
    if (ec) return make_error(os_error_text(ec.value()));
    return ok_unit;
  }

  Status<> copy_file(const Path& from, const Path& to) override {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return make_error(os_error_text(ec.value()));
    return ok_unit;
  }

  Result<int> create_file(const Path& path) override {
    // Any existing file is emptied; the mode 0666 is further narrowed by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return last_os_error();
    return fd;
  }

  Status<> write_all(int fd, std::string_view data) override {
    while (!data.empty()) {
      // `write` may take only part of the data, so the loop resends the rest.
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return last_os_error();
      // A zero-byte write would loop forever, so it is reported as a failure.
      if (n == 0) return make_error("failed to write whole buffer");
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_unit;
  }

  Status<> sync(int fd) override {
    if (::fsync(fd) != 0) return last_os_error();
    return ok_unit;
  }

  void close(int fd) override { ::close(fd); }

  Status<> rename(const Path& from, const Path& to) override {
    // POSIX `rename` replaces an existing target in one step.
    if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
    return ok_unit;
  }

  Status<> remove_file(const Path& path) override {
    if (::unlink(path.c_str()) != 0) return last_os_error();
    return ok_unit;
  }
};

}  // namespace

StateFileSystem& system_state_files() {
  // A function-local static is built once, safely across threads, and every call returns the same
  // object.
  static PosixStateFiles files;
  return files;
}

}  // namespace pellux::downloads
