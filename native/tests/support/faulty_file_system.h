#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/file_system.h"

namespace pellux::testing {

// The operations of the file system, each one a place a fault can land.
enum class FsOp {
  Stat,
  OpenRead,
  Read,
  ReadInfo,  // the metadata of a file open for reading
  OpenWrite,
  Write,
  Sync,
  WriteInfo,  // the metadata of a file open for writing
  Close,
  Rename,
  Remove,
  CreateFolders,
  OpenFolder,
  List,
};

// Thrown by a stopped run at its stopping call, as a crash would end it.
struct RunStopped {};

// The real file system with faults put in: any operation can fail with a
// chosen errno (every call, or only its n-th, or only on one path), be slowed
// down, or end the run at the n-th call that changes the disk.
class FaultyFileSystem final : public platform::FileSystem {
 public:
  struct Fault {
    FsOp op;
    int error;
    int nth = 0;                         // 1 for the first call of `op`; 0 for every call
    std::optional<platform::Path> path;  // only calls on this path (or on files opened from it)
  };

  explicit FaultyFileSystem(platform::FileSystem& real = platform::system_files()) : real_(real) {}

  void fail(Fault fault);
  void slow(FsOp op, std::chrono::milliseconds delay);
  // The `n`-th change to the disk (0 for the first: a folder made, a file
  // opened for writing, a write, a sync, a rename, a removal) throws
  // RunStopped instead of happening. With `tear`, a stopping write first
  // leaves half of its bytes behind.
  void stop_at_change(int n, bool tear = false);
  // Runs before every call of `op`, after its delay.
  void on(FsOp op, std::function<void()> hook);

  int calls(FsOp op) const;
  int changes() const;

  // The fault for one call, counted; the file wrappers call it too.
  std::optional<platform::FsError> enter(FsOp op, const platform::Path& path);
  bool tears_here();

  platform::FsResult<platform::FileInfo> stat(const platform::Path& path, platform::Links links) override;
  platform::FsResult<std::unique_ptr<platform::ReadableFile>> open_read(const platform::Path& path,
                                                                        platform::Accept accept) override;
  platform::FsResult<std::unique_ptr<platform::WritableFile>> open_write(const platform::Path& path,
                                                                         platform::WriteMode mode,
                                                                         platform::Links links,
                                                                         platform::Access access,
                                                                         platform::OtherNames names) override;
  platform::FsStatus rename(const platform::Path& from, const platform::Path& to) override;
  platform::FsStatus remove(const platform::Path& path) override;
  platform::FsStatus create_folders(const platform::Path& path, platform::Access access) override;
  platform::FsResult<std::unique_ptr<platform::Folder>> open_folder(const platform::Path& path) override;

 private:
  platform::FileSystem& real_;
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::map<FsOp, std::chrono::milliseconds> delays_;
  std::map<FsOp, std::function<void()>> hooks_;
  std::map<FsOp, int> calls_;
  std::map<std::pair<FsOp, platform::Path>, int> path_calls_;
  int changes_ = 0;
  int stop_at_ = -1;
  bool tear_ = false;
  bool tearing_ = false;
};

// "Input/output error (os error 5)" and the like: what a command passes on.
std::string os_text(int error);

}  // namespace pellux::testing
