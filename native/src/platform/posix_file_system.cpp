/*
 * Carries out the file-system interface with POSIX calls, each open object owning one descriptor
 * through a small wrapper that closes it. Opens of regular files look at the path, open it without
 * waiting on a peer, then look again at what was opened, so a FIFO, device or link there is
 * refused as not a regular file. Private access is reached by setting the mode explicitly after
 * creation, since the umask can only take bits away.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"

namespace pellux::platform {
namespace {

// Reads errno at once, so it must run right after the failing call, before any other call could
// change errno.
FsError last_error() { return FsError{errno}; }
FsError not_regular() { return FsError{0, true}; }

FileType type_of(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Folder;
  if (S_ISLNK(mode)) return FileType::Link;
  return FileType::Other;
}

// st_nlink becomes the count of names, which open_write compares with 1 to refuse hard-linked
// files.
FileInfo info_of(const struct stat& st) {
  return FileInfo{type_of(st.st_mode), static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  static_cast<std::uint32_t>(st.st_mtim.tv_nsec), static_cast<std::uint64_t>(st.st_nlink)};
}

FsResult<FileInfo> info_of_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  return info_of(st);
}

// Owns one descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Opens `path` only if it is a regular file. Looked at first, so that no
// device is opened at all; the check after the open catches one put in place
// in between.
FsResult<int> open_regular(const Path& path, int flags, Links links, mode_t create_mode = 0666) {
  struct stat before {};
  // A failed look, such as ENOENT for a file still to be made, is not an error here: the open
  // below then creates it or reports why it cannot.
  const int looked = links == Links::Refuse ? ::lstat(path.c_str(), &before) : ::stat(path.c_str(), &before);
  if (looked == 0 && !S_ISREG(before.st_mode)) return not_regular();
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  // O_NONBLOCK makes the open of a FIFO or device return at once instead of waiting for a peer.
  Descriptor fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, create_mode));
  if (fd.get() < 0) {
    // ENXIO: a FIFO without a reader opened for writing, or a socket; ELOOP:
    // a link where none is followed.
    if (errno == ENXIO || (errno == ELOOP && links == Links::Refuse)) return not_regular();
    return last_error();
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return not_regular();
  // Regular files ignore O_NONBLOCK; cleared so the descriptor reads as asked.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  // Released only after every check, so each early return above closes the descriptor.
  return fd.release();
}

// A new regular file; nothing at the path is followed or opened, a link
// included.
FsResult<int> create_new(const Path& path, mode_t create_mode) {
  // O_EXCL with O_CREAT fails with EEXIST on anything at the path, a dangling link too.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
  if (fd < 0) return last_error();
  return fd;
}

// The umask only takes bits away, so it is set again whenever it differs.
FsStatus make_private(int fd, mode_t mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  // Only the permission bits are compared; e.g. a file already there at 0644 is set to 0600, while
  // a new one made 0600 under umask 022 needs no call.
  if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) return last_error();
  return ok_unit;
}

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;

// Each missing folder made with the user's rights alone; those already there
// are left as they are.
FsStatus create_private_folders(const Path& path) {
  Path partial;
  // For "/a/b/" the parts are "/", "a", "b" and an empty one, so "/", "/a" and "/a/b" are looked
  // at in turn.
  for (const Path& part : path) {
    if (part.empty()) continue;  // after a trailing separator
    partial /= part;
    struct stat st {};
    // stat follows links, so a link to an existing folder counts as there and is left alone.
    if (::stat(partial.c_str(), &st) == 0) continue;
    if (::mkdir(partial.c_str(), kPrivateFolder) != 0) {
      if (errno == EEXIST) continue;  // made meanwhile by someone else
      return last_error();
    }
    // mkdir's mode is cut by the umask, e.g. to 0500 under umask 0277, so the new folder is opened
    // without following a link and set back to 0700.
    Descriptor made(::open(partial.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.get() < 0) return last_error();
    if (auto set = make_private(made.get(), kPrivateFolder); !set) return set;
  }
  struct stat st {};
  // This also covers a path whose parts all existed: a file at the last part gives ENOTDIR.
  if (::stat(path.c_str(), &st) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) return FsError{ENOTDIR};
  return ok_unit;
}

// Whatever is at the path, still without waiting on a FIFO or device.
FsResult<int> open_any(const Path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return last_error();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

class PosixReadable final : public ReadableFile {
 public:
  explicit PosixReadable(int fd) : fd_(fd) {}

  FsResult<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t len) override {
    for (;;) {
      // pread takes the offset itself and moves no file position; an interrupted call retries.
      const ssize_t n = ::pread(fd_.get(), buffer, len, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return last_error();
    }
  }
  FsResult<FileInfo> info() override { return info_of_fd(fd_.get()); }

 private:
  Descriptor fd_;
};

class PosixWritable final : public WritableFile {
 public:
  explicit PosixWritable(int fd) : fd_(fd) {}

  FsStatus write_all(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_.get(), data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return last_error();
      // A write of zero bytes would loop forever, so it is reported as EIO.
      if (n == 0) return FsError{EIO};
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok_unit;
  }
  FsStatus sync() override {
    if (::fsync(fd_.get()) != 0) return last_error();
    return ok_unit;
  }
  FsResult<FileInfo> info() override { return info_of_fd(fd_.get()); }
  FsStatus close() override {
    // Released before closing, so the destructor never closes it a second time, even when close
    // fails.
    const int fd = fd_.release();
    if (fd >= 0 && ::close(fd) != 0) return last_error();
    return ok_unit;
  }

 private:
  Descriptor fd_;
};

class PosixFolder final : public Folder {
 public:
  explicit PosixFolder(int fd) : fd_(fd) {}

  FsResult<std::vector<FolderEntry>> list() override {
    // A duplicate for the listing, so that this folder stays open for the
    // opens relative to it.
    const int listing_fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (listing_fd < 0) return last_error();
    // fdopendir takes over the duplicate and closedir closes it; when fdopendir fails it is closed
    // here by hand.
    DIR* dir = ::fdopendir(listing_fd);
    if (!dir) {
      const FsError error = last_error();
      ::close(listing_fd);
      return error;
    }
    std::vector<FolderEntry> out;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // An entry whose look fails, e.g. one removed since readdir read it, is left out of the
      // listing.
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      out.push_back(
          FolderEntry{std::string(name), type_of(st.st_mode), static_cast<std::uint64_t>(st.st_size)});
    }
    ::closedir(dir);
    return out;
  }

  FsResult<std::unique_ptr<Folder>> open_child(const std::string& name) override {
    // Opened relative to this folder's descriptor, so no full path is built.
    const int fd = ::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return last_error();
    return std::unique_ptr<Folder>(std::make_unique<PosixFolder>(fd));
  }

 private:
  Descriptor fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  FsResult<FileInfo> stat(const Path& path, Links links) override {
    struct stat st {};
    const int rc = links == Links::Refuse ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
    if (rc != 0) return last_error();
    return info_of(st);
  }

  FsResult<std::unique_ptr<ReadableFile>> open_read(const Path& path, Accept accept) override {
    auto fd = accept == Accept::RegularOnly ? open_regular(path, O_RDONLY, Links::Follow) : open_any(path);
    if (!fd) return fd.error();
    return std::unique_ptr<ReadableFile>(std::make_unique<PosixReadable>(*fd));
  }

  FsResult<std::unique_ptr<WritableFile>> open_write(const Path& path, WriteMode mode, Links links,
                                                     Access access, OtherNames names) override {
    const mode_t create_mode = access == Access::Private ? kPrivateFile : 0666;
    // A file's other names are seen only once it is open, so it is then
    // truncated, not by the open.
    const bool truncate_after = mode == WriteMode::Truncate && names == OtherNames::Refuse;
    const int flags = O_WRONLY | O_CREAT |
                      (mode == WriteMode::Append ? O_APPEND
                       : truncate_after          ? 0
                                                 : O_TRUNC);
    auto fd = mode == WriteMode::CreateNew ? create_new(path, create_mode)
                                           : open_regular(path, flags, links, create_mode);
    if (!fd) return fd.error();
    // The descriptor is owned from here on, so each early return below closes it.
    auto file = std::make_unique<PosixWritable>(*fd);
    if (names == OtherNames::Refuse) {
      struct stat st {};
      if (::fstat(*fd, &st) != 0) return last_error();
      if (st.st_nlink > 1) return FsError{EMLINK};
      if (truncate_after && ::ftruncate(*fd, 0) != 0) return last_error();
    }
    if (access == Access::Private) {
      if (auto set = make_private(*fd, kPrivateFile); !set) return set.error();
    }
    return std::unique_ptr<WritableFile>(std::move(file));
  }

  FsStatus rename(const Path& from, const Path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return ok_unit;
  }

  FsStatus remove(const Path& path) override {
    if (::unlink(path.c_str()) != 0) return last_error();
    return ok_unit;
  }

  FsStatus create_folders(const Path& path, Access access) override {
    if (access == Access::Private) return create_private_folders(path);
    std::error_code ec;
    // Modes come from the umask here, and an existing folder is not an error.
    std::filesystem::create_directories(path, ec);
    if (ec) return FsError{ec.value()};
    return ok_unit;
  }

  FsResult<std::unique_ptr<Folder>> open_folder(const Path& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    return std::unique_ptr<Folder>(std::make_unique<PosixFolder>(fd));
  }

  FsStatus sync_folder(const Path& path) override {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return last_error();
    if (::fsync(fd.get()) != 0) return last_error();
    return ok_unit;
  }
};

}  // namespace

FileSystem& system_files() {
  // Built on the first call and shared by every caller for the life of the process.
  static PosixFileSystem files;
  return files;
}

}  // namespace pellux::platform
