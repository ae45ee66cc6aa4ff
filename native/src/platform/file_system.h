#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace pellux::platform {

using Path = std::filesystem::path;

// Why a file operation failed: the system's error number, or a path that is
// not a regular file where only one will do.
struct FsError {
  int code = 0;  // errno value; 0 when `not_regular`
  bool not_regular = false;

  // Nothing is there, as opposed to something that cannot be read.
  bool absent() const;
  // "No such file or directory (os error 2)"
  std::string text() const;
};

template <class T>
using FsResult = Result<T, FsError>;
using FsStatus = FsResult<Unit>;

// The error as a command's rejection, the system's text alone.
inline Error to_error(const FsError& error) { return make_error(error.text()); }

enum class FileType { Regular, Folder, Link, Other };

struct FileInfo {
  FileType type = FileType::Other;
  std::uint64_t size = 0;
  std::int64_t mtime_seconds = 0;  // since the epoch; negative before it
  std::uint32_t mtime_nanos = 0;
  std::uint64_t names = 1;  // hard links to it, this one included
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Up to `len` bytes at `offset`; 0 only at the end of the file. No shared
  // position moves, so several readers may use one file at once.
  virtual FsResult<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t len) = 0;
  virtual FsResult<FileInfo> info() = 0;
};

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // The whole of `data`, or the error; a write that takes nothing is one.
  virtual FsStatus write_all(std::string_view data) = 0;
  // The data and metadata on the storage device.
  virtual FsStatus sync() = 0;
  virtual FsResult<FileInfo> info() = 0;
  // Reports what the close reports (delayed write errors on some file
  // systems); a file never closed is closed silently when destroyed.
  virtual FsStatus close() = 0;
};

struct FolderEntry {
  std::string name;  // raw bytes as the system gives them
  FileType type = FileType::Other;
  std::uint64_t size = 0;
};

class Folder {
 public:
  virtual ~Folder() = default;
  // Every entry but "." and "..", in the system's order; a link is listed as
  // a link and not followed. Read whole, so nothing stays open meanwhile.
  virtual FsResult<std::vector<FolderEntry>> list() = 0;
  // A subfolder opened by name relative to this one, which reaches paths
  // longer than the system's path limit. A link is refused.
  virtual FsResult<std::unique_ptr<Folder>> open_child(const std::string& name) = 0;
};

enum class Links { Follow, Refuse };
// What an open for reading takes: a regular file only, or whatever is there
// (a folder then fails at its first read, as the system has it).
enum class Accept { RegularOnly, Anything };
// Truncate and Append create a missing file; CreateNew only creates, and
// fails with EEXIST when anything is at the path, a link included.
enum class WriteMode { Truncate, Append, CreateNew };
// Who may read and change what an operation creates: as the user's umask has
// it, or the user alone (folders 0700, files 0600), whatever the umask.
enum class Access { Shared, Private };
// What an open for writing does with a regular file that has other names
// (hard links): writes to it, and so to the file under every name, or leaves
// it untouched and fails with EMLINK.
enum class OtherNames { WriteThrough, Refuse };

// Every operating-system call the commands make on files. Opens of files
// never wait: a FIFO or device would otherwise block them until a peer turns
// up, beyond the reach of any pause.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // With `Links::Refuse` a link is described as itself.
  virtual FsResult<FileInfo> stat(const Path& path, Links links = Links::Follow) = 0;
  virtual FsResult<std::unique_ptr<ReadableFile>> open_read(const Path& path,
                                                            Accept accept = Accept::RegularOnly) = 0;
  // Regular files only; with `Links::Refuse` a link at the path is not a
  // regular file. With `Access::Private` a file already there is made the
  // user's alone too.
  virtual FsResult<std::unique_ptr<WritableFile>> open_write(const Path& path, WriteMode mode,
                                                             Links links = Links::Follow,
                                                             Access access = Access::Shared,
                                                             OtherNames names = OtherNames::WriteThrough) = 0;
  // Replaces an existing `to`. Lasts through a power failure only once the
  // folders of both paths are synced.
  virtual FsStatus rename(const Path& from, const Path& to) = 0;
  // A file; never a folder.
  virtual FsStatus remove(const Path& path) = 0;
  // With every missing parent; a folder already there is no failure and
  // keeps its mode.
  virtual FsStatus create_folders(const Path& path, Access access = Access::Shared) = 0;
  // The path is followed when it is a link.
  virtual FsResult<std::unique_ptr<Folder>> open_folder(const Path& path) = 0;
  // The folder's entries on the storage device: the names made, renamed or
  // removed in it, as a file's sync does for its data.
  virtual FsStatus sync_folder(const Path& path) = 0;
};

// The file system of the machine.
FileSystem& system_files();

// Built on the operations above, so that a fault injected into them reaches
// these too.

// The whole content, when it is at most `largest` bytes: a file that claims
// or turns out to hold more is unreadable (EFBIG), and so is one the memory
// cannot hold (ENOMEM). The claimed size is never trusted for an allocation.
FsResult<std::string> read_whole_file(FileSystem& files, const Path& path, std::uint64_t largest);

// A file of the application's own, opened where someone may have planted a
// link or a second name in its place.
struct OwnFile {
  std::unique_ptr<WritableFile> file;
  bool replaced_link = false;         // a symbolic link was at the path and was removed
  bool replaced_other_names = false;  // a file with other names was there and was removed
};
// The file at `path` made anew, the user's alone: whatever is there is
// removed first, so no link is followed and no other name of a file is
// written through.
FsResult<OwnFile> create_afresh(FileSystem& files, const Path& path);
// The file at `path` opened for appending, created when missing, the user's
// alone; a link there, or a file with other names, is replaced by a new
// empty file, not followed or written through.
FsResult<OwnFile> open_own_for_append(FileSystem& files, const Path& path);
// The file at `path` opened for writing as `mode` says, without following a
// link there (which is not a regular file) or writing through a file's other
// names: a file that has them is replaced by a new one under this name.
FsResult<OwnFile> open_under_this_name_only(FileSystem& files, const Path& path, WriteMode mode,
                                            Access access);

}  // namespace pellux::platform
