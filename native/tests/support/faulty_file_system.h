#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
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
  SyncFolder,
};

// One file's bytes as written through the wrapper, and as they were at its
// last sync: what a power failure leaves of it.
struct TrackedData {
  std::string written;
  std::string synced;
};

// Thrown by a stopped run at its stopping call, as a crash would end it.
struct RunStopped {};

// The real file system with faults put in: any operation can fail with a
// chosen errno (every call, or only its n-th, or only on one path), be slowed
// down, or end the run at the n-th call that changes the disk. Once told to
// track syncs, it can also lose power.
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
  // opened for writing, a write, a sync, a rename, a removal, a folder's
  // sync) throws RunStopped instead of happening. With `tear`, a stopping
  // write first leaves half of its bytes behind.
  void stop_at_change(int n, bool tear = false);
  // Runs before every call of `op`, after its delay.
  void on(FsOp op, std::function<void()> hook);
  // From here on, follows what has reached the storage device, taking what
  // is on the disk now as there: a file's data as of its last sync, and a
  // folder's entries (names made, renamed or removed) as of the folder's last
  // sync. Only files changed through this wrapper are followed.
  void track_syncs();
  // What a power failure leaves: each followed name holds the file its folder
  // had at its last sync, with that file's data as of the file's last sync,
  // or nothing. Folders made stay. Following starts afresh from there.
  void lose_power();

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
  platform::FsStatus sync_folder(const platform::Path& path) override;

  // What the file wrappers report of a followed file.
  void wrote(TrackedData& data, std::string_view bytes);
  void synced(TrackedData& data);

 private:
  platform::FileSystem& real_;
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::map<FsOp, std::chrono::milliseconds> delays_;
  std::map<FsOp, std::function<void()>> hooks_;
  std::map<FsOp, int> calls_;
  std::map<std::pair<FsOp, platform::Path>, int> path_calls_;
  // The entries of one followed folder, by name: now, and as of its last
  // sync. A file is one `TrackedData` under whatever names it has had.
  struct TrackedFolder {
    std::map<std::string, std::shared_ptr<TrackedData>> now;
    std::map<std::string, std::shared_ptr<TrackedData>> synced;
  };
  // Takes what is at `path` before the wrapper first changes it as synced.
  void follow(const platform::Path& path);
  TrackedFolder& folder_of(const platform::Path& path);

  bool tracking_ = false;
  std::set<platform::Path> followed_;
  std::map<platform::Path, TrackedFolder> folders_;
  int changes_ = 0;
  int stop_at_ = -1;
  bool tear_ = false;
  bool tearing_ = false;
};

// "Input/output error (os error 5)" and the like: what a command passes on.
std::string os_text(int error);

}  // namespace pellux::testing
