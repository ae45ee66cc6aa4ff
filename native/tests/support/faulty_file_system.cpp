/*
 * Wraps a real file system so tests can inject errors, delays and hooks, or stop the run at a
 * chosen disk change. Every operation, including those on opened files and folders, first calls
 * enter(). enter() counts the call, may throw RunStopped, picks a configured error, then sleeps
 * and runs a hook; the real call happens only when no error comes back. With tracking on,
 * open_write, rename and remove record each name's current file in a per-folder map. The file
 * wrappers append written bytes and copy them on sync, and sync_folder copies a folder's names, so
 * lose_power can rewrite the disk as a power cut would leave it.
 */
#include "support/faulty_file_system.h"

#include <thread>

#include "util/os_error.h"

namespace pellux::testing {
namespace {

using platform::FsError;
using platform::FsResult;
using platform::FsStatus;
using platform::Path;

// These are the operations stop_at_change counts; reads, Stat, listing, opening a folder, info and
// Close never stop a run.
bool changes_disk(FsOp op) {
  switch (op) {
    case FsOp::OpenWrite:
    case FsOp::Write:
    case FsOp::Sync:
    case FsOp::Rename:
    case FsOp::Remove:
    case FsOp::CreateFolders:
    case FsOp::SyncFolder:
      return true;
    default:
      return false;
  }
}

class FaultyReadable final : public platform::ReadableFile {
 public:
  FaultyReadable(FaultyFileSystem& owner, Path path, std::unique_ptr<platform::ReadableFile> real)
      : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}

  FsResult<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t len) override {
    if (auto fault = owner_.enter(FsOp::Read, path_)) return *fault;
    return real_->read_at(offset, buffer, len);
  }
  FsResult<platform::FileInfo> info() override {
    if (auto fault = owner_.enter(FsOp::ReadInfo, path_)) return *fault;
    return real_->info();
  }

 private:
  FaultyFileSystem& owner_;
  Path path_;
  std::unique_ptr<platform::ReadableFile> real_;
};

// `tracked` is null while syncs are not tracked.
class FaultyWritable final : public platform::WritableFile {
 public:
  FaultyWritable(FaultyFileSystem& owner, Path path, std::unique_ptr<platform::WritableFile> real,
                 std::shared_ptr<TrackedData> tracked)
      : owner_(owner), path_(std::move(path)), real_(std::move(real)), tracked_(std::move(tracked)) {}

  FsStatus write_all(std::string_view data) override {
    try {
      if (auto fault = owner_.enter(FsOp::Write, path_)) return *fault;
    } catch (const RunStopped&) {
      // When the stop falls on this write and tearing was asked for, the first half goes through
      // first (10 bytes leave 5), then the stop goes on to the caller.
      if (owner_.tears_here()) (void)write_through(data.substr(0, data.size() / 2));
      throw;
    }
    return write_through(data);
  }
  FsStatus sync() override {
    if (auto fault = owner_.enter(FsOp::Sync, path_)) return *fault;
    auto synced = real_->sync();
    // Only a successful sync makes the written bytes the ones a power loss keeps.
    if (synced && tracked_) owner_.synced(*tracked_);
    return synced;
  }
  FsResult<platform::FileInfo> info() override {
    if (auto fault = owner_.enter(FsOp::WriteInfo, path_)) return *fault;
    return real_->info();
  }
  FsStatus close() override {
    // The real file is closed before the fault is looked up, so an injected close error still
    // leaves it closed; Close never counts as a disk change.
    auto closed = real_->close();
    if (auto fault = owner_.enter(FsOp::Close, path_)) return *fault;
    return closed;
  }

 private:
  FsStatus write_through(std::string_view data) {
    auto written = real_->write_all(data);
    // Bytes are recorded only after the real write succeeds, appended to what earlier writes left.
    if (written && tracked_) owner_.wrote(*tracked_, data);
    return written;
  }

  FaultyFileSystem& owner_;
  Path path_;
  std::unique_ptr<platform::WritableFile> real_;
  std::shared_ptr<TrackedData> tracked_;
};

class FaultyFolder final : public platform::Folder {
 public:
  FaultyFolder(FaultyFileSystem& owner, Path path, std::unique_ptr<platform::Folder> real)
      : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}

  FsResult<std::vector<platform::FolderEntry>> list() override {
    if (auto fault = owner_.enter(FsOp::List, path_)) return *fault;
    return real_->list();
  }
  FsResult<std::unique_ptr<platform::Folder>> open_child(const std::string& name) override {
    // Faults and counts match on the child's full path, and the child comes back wrapped, so
    // faults reach folders opened below this one.
    const Path child = path_ / name;
    if (auto fault = owner_.enter(FsOp::OpenFolder, child)) return *fault;
    auto opened = real_->open_child(name);
    if (!opened) return opened.error();
    return std::unique_ptr<platform::Folder>(
        std::make_unique<FaultyFolder>(owner_, child, std::move(*opened)));
  }

 private:
  FaultyFileSystem& owner_;
  Path path_;
  std::unique_ptr<platform::Folder> real_;
};

// One key for a file's folder and for the folder itself, however written.
Path folder_key(const Path& folder) {
  // Normalising "a/b/" gives an empty filename, so its parent "a/b" is taken; "a/b" itself stays
  // as it is, and both spellings give one key.
  Path key = folder.lexically_normal();
  return key.has_filename() ? key : key.parent_path();
}

// A file's path as the folder it is in and its name there.
Path key_of_file(const Path& path) {
  // For example, "a/./b/../c.txt" normalises to "a/c.txt" and is keyed as folder_key("a") /
  // "c.txt".
  const Path normal = path.lexically_normal();
  return folder_key(normal.parent_path()) / normal.filename();
}

// Far beyond any file a test of a crash writes.
constexpr std::uint64_t kLargestTrackedFile = std::uint64_t{64} << 20;

}  // namespace

std::string os_text(int error) { return os_error_text(error); }

void FaultyFileSystem::fail(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void FaultyFileSystem::slow(FsOp op, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delays_[op] = delay;
}

// stop_at_ starts at -1, which the count from 0 never reaches, so nothing stops until this is
// called.
void FaultyFileSystem::stop_at_change(int n, bool tear) {
  std::lock_guard lock(mutex_);
  stop_at_ = n;
  tear_ = tear;
}

void FaultyFileSystem::on(FsOp op, std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hooks_[op] = std::move(hook);
}

void FaultyFileSystem::track_syncs() {
  std::lock_guard lock(mutex_);
  tracking_ = true;
}

FaultyFileSystem::TrackedFolder& FaultyFileSystem::folder_of(const Path& path) {
  // Keyed by the file's folder; that folder's entry is created on first use.
  return folders_[folder_key(path.parent_path())];
}

void FaultyFileSystem::follow(const Path& path) {
  // Called with mutex_ held. A path is followed once; it stays in followed_ even when nothing
  // could be read, so it is not retried.
  if (!followed_.insert(path).second) return;
  auto info = real_.stat(path, platform::Links::Refuse);
  // Only an existing regular file gets data; any other name has no synced entry, so a power loss
  // leaves that name absent unless a later folder sync records it.
  if (!info || info->type != platform::FileType::Regular) return;
  // Read straight from the real file system, so this read is neither counted nor faulted.
  auto bytes = platform::read_whole_file(real_, path, kLargestTrackedFile);
  if (!bytes) return;
  // One object goes into both maps, and its written and synced copies both start as the bytes now
  // on the disk.
  auto data = std::make_shared<TrackedData>(TrackedData{*bytes, *bytes});
  TrackedFolder& folder = folder_of(path);
  folder.now[path.filename().string()] = data;
  folder.synced[path.filename().string()] = data;
}

void FaultyFileSystem::wrote(TrackedData& data, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  data.written.append(bytes);
}

void FaultyFileSystem::synced(TrackedData& data) {
  std::lock_guard lock(mutex_);
  data.synced = data.written;
}

void FaultyFileSystem::lose_power() {
  std::lock_guard lock(mutex_);
  // Every followed name is removed first, so the CreateNew below never meets a file still there;
  // these calls go to real_ and are not counted.
  for (const Path& path : followed_) (void)real_.remove(path);
  for (const Path& path : followed_) {
    const auto& synced = folder_of(path).synced;
    const auto it = synced.find(path.filename().string());
    // A name missing from its folder's synced map stays removed.
    if (it == synced.end()) continue;
    auto file = real_.open_write(path, platform::WriteMode::CreateNew, platform::Links::Refuse,
                                 platform::Access::Private);
    if (!file) continue;
    (void)(*file)->write_all(it->second->synced);
    (void)(*file)->close();
  }
  // Everything is forgotten here, so later changes follow the disk as it stands after the loss.
  followed_.clear();
  folders_.clear();
}

int FaultyFileSystem::calls(FsOp op) const {
  std::lock_guard lock(mutex_);
  const auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

int FaultyFileSystem::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

bool FaultyFileSystem::tears_here() {
  std::lock_guard lock(mutex_);
  return tearing_;
}

std::optional<FsError> FaultyFileSystem::enter(FsOp op, const Path& path) {
  std::chrono::milliseconds delay{0};
  std::function<void()> hook;
  std::optional<FsError> fault;
  {
    std::lock_guard lock(mutex_);
    // Counts go up before anything else, so a stopped or failed call still shows in calls().
    const int nth = ++calls_[op];
    const int nth_on_path = ++path_calls_[{op, path}];
    // Post-increment from 0: with stop_at_change(2), the first two disk changes happen and the
    // third throws, and the lock_guard unlocks as the exception leaves.
    if (changes_disk(op) && changes_++ == stop_at_) {
      tearing_ = tear_ && op == FsOp::Write;
      throw RunStopped{};
    }
    // The first matching fault in the order added wins, and one with a path counts only calls on
    // that path. For example, Fault{Write, EIO, 2} without a path fails the second Write of all;
    // with a path, it fails the second Write on that path.
    for (const Fault& f : faults_) {
      if (f.op != op || (f.path && *f.path != path)) continue;
      const int count = f.path ? nth_on_path : nth;
      if (f.nth == 0 || f.nth == count) {
        fault = FsError{f.error};
        break;
      }
    }
    if (const auto it = delays_.find(op); it != delays_.end()) delay = it->second;
    if (const auto it = hooks_.find(op); it != hooks_.end()) hook = it->second;
  }
  // Delay and hook were copied under the lock and run after it is released, so a hook can call
  // back into this object; both run even when a fault is returned.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  if (hook) hook();
  return fault;
}

FsResult<platform::FileInfo> FaultyFileSystem::stat(const Path& path, platform::Links links) {
  if (auto fault = enter(FsOp::Stat, path)) return *fault;
  return real_.stat(path, links);
}

FsResult<std::unique_ptr<platform::ReadableFile>> FaultyFileSystem::open_read(const Path& path,
                                                                              platform::Accept accept) {
  if (auto fault = enter(FsOp::OpenRead, path)) return *fault;
  auto opened = real_.open_read(path, accept);
  if (!opened) return opened.error();
  return std::unique_ptr<platform::ReadableFile>(
      std::make_unique<FaultyReadable>(*this, path, std::move(*opened)));
}

FsResult<std::unique_ptr<platform::WritableFile>> FaultyFileSystem::open_write(const Path& path,
                                                                               platform::WriteMode mode,
                                                                               platform::Links links,
                                                                               platform::Access access,
                                                                               platform::OtherNames names) {
  if (auto fault = enter(FsOp::OpenWrite, path)) return *fault;
  const Path key = key_of_file(path);
  {
    std::lock_guard lock(mutex_);
    // Followed before the real open, so a file's bytes count as synced before a truncation can
    // empty them.
    if (tracking_) follow(key);
  }
  auto opened = real_.open_write(path, mode, links, access, names);
  if (!opened) return opened.error();
  std::shared_ptr<TrackedData> tracked;
  {
    std::lock_guard lock(mutex_);
    if (tracking_) {
      // Once open, the name holds a new file, or the one it held, emptied or not.
      auto& entry = folder_of(key).now[key.filename().string()];
      // Take a file synced as "old", opened with Truncate and written "new" without a sync:
      // written is "new", synced is still "old", and a power loss restores "old". CreateNew or an
      // unknown name gets a fresh object, leaving the folder's synced entry on the old one until a
      // folder sync.
      if (!entry || mode == platform::WriteMode::CreateNew) {
        entry = std::make_shared<TrackedData>();
      } else if (mode == platform::WriteMode::Truncate) {
        entry->written.clear();
      }
      // The wrapper holds this same object, so its writes and syncs land where the folder maps
      // point.
      tracked = entry;
    }
  }
  return std::unique_ptr<platform::WritableFile>(
      std::make_unique<FaultyWritable>(*this, path, std::move(*opened), std::move(tracked)));
}

FsStatus FaultyFileSystem::rename(const Path& from, const Path& to) {
  // Faults and counts go by the source path only.
  if (auto fault = enter(FsOp::Rename, from)) return *fault;
  const Path from_key = key_of_file(from);
  const Path to_key = key_of_file(to);
  {
    std::lock_guard lock(mutex_);
    if (tracking_) {
      follow(from_key);
      follow(to_key);
    }
  }
  auto renamed = real_.rename(from, to);
  std::lock_guard lock(mutex_);
  if (renamed && tracking_) {
    auto& source = folder_of(from_key).now;
    // Moves the file object to the new name, replacing whatever that name held; if the source had
    // no entry, the target's entry is dropped. Only the now maps change, so a power loss undoes
    // the rename until both folders are synced.
    const auto moved = source.extract(from_key.filename().string());
    auto& target = folder_of(to_key).now;
    if (moved) {
      target.insert_or_assign(to_key.filename().string(), moved.mapped());
    } else {
      target.erase(to_key.filename().string());
    }
  }
  return renamed;
}

FsStatus FaultyFileSystem::remove(const Path& path) {
  if (auto fault = enter(FsOp::Remove, path)) return *fault;
  const Path key = key_of_file(path);
  {
    std::lock_guard lock(mutex_);
    if (tracking_) follow(key);
  }
  auto removed = real_.remove(path);
  std::lock_guard lock(mutex_);
  // Only the now map loses the name, so a power loss brings it back unless the folder was synced.
  if (removed && tracking_) folder_of(key).now.erase(key.filename().string());
  return removed;
}

FsStatus FaultyFileSystem::create_folders(const Path& path, platform::Access access) {
  if (auto fault = enter(FsOp::CreateFolders, path)) return *fault;
  // Not tracked, so folders made here stay through a power loss.
  return real_.create_folders(path, access);
}

FsResult<std::unique_ptr<platform::Folder>> FaultyFileSystem::open_folder(const Path& path) {
  if (auto fault = enter(FsOp::OpenFolder, path)) return *fault;
  auto opened = real_.open_folder(path);
  if (!opened) return opened.error();
  return std::unique_ptr<platform::Folder>(std::make_unique<FaultyFolder>(*this, path, std::move(*opened)));
}

FsStatus FaultyFileSystem::sync_folder(const Path& path) {
  if (auto fault = enter(FsOp::SyncFolder, path)) return *fault;
  auto synced = real_.sync_folder(path);
  std::lock_guard lock(mutex_);
  if (synced && tracking_) {
    // Here the path is the folder itself, not a file in it, so its key comes straight from
    // folder_key(path).
    TrackedFolder& folder = folders_[folder_key(path)];
    // Copies the shared pointers, so each synced name points at the file object it holds now; that
    // file's data still depends on the file's own syncs.
    folder.synced = folder.now;
  }
  return synced;
}

}  // namespace pellux::testing
