#include "support/faulty_file_system.h"

#include <thread>

#include "util/os_error.h"

namespace pellux::testing {
namespace {

using platform::FsError;
using platform::FsResult;
using platform::FsStatus;
using platform::Path;

bool changes_disk(FsOp op) {
  switch (op) {
    case FsOp::OpenWrite:
    case FsOp::Write:
    case FsOp::Sync:
    case FsOp::Rename:
    case FsOp::Remove:
    case FsOp::CreateFolders:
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

class FaultyWritable final : public platform::WritableFile {
 public:
  FaultyWritable(FaultyFileSystem& owner, Path path, std::unique_ptr<platform::WritableFile> real)
      : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}

  FsStatus write_all(std::string_view data) override {
    try {
      if (auto fault = owner_.enter(FsOp::Write, path_)) return *fault;
    } catch (const RunStopped&) {
      if (owner_.tears_here()) (void)real_->write_all(data.substr(0, data.size() / 2));
      throw;
    }
    return real_->write_all(data);
  }
  FsStatus sync() override {
    if (auto fault = owner_.enter(FsOp::Sync, path_)) return *fault;
    return real_->sync();
  }
  FsResult<platform::FileInfo> info() override {
    if (auto fault = owner_.enter(FsOp::WriteInfo, path_)) return *fault;
    return real_->info();
  }
  FsStatus close() override {
    auto closed = real_->close();
    if (auto fault = owner_.enter(FsOp::Close, path_)) return *fault;
    return closed;
  }

 private:
  FaultyFileSystem& owner_;
  Path path_;
  std::unique_ptr<platform::WritableFile> real_;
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

void FaultyFileSystem::stop_at_change(int n, bool tear) {
  std::lock_guard lock(mutex_);
  stop_at_ = n;
  tear_ = tear;
}

void FaultyFileSystem::on(FsOp op, std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hooks_[op] = std::move(hook);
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
    const int nth = ++calls_[op];
    const int nth_on_path = ++path_calls_[{op, path}];
    if (changes_disk(op) && changes_++ == stop_at_) {
      tearing_ = tear_ && op == FsOp::Write;
      throw RunStopped{};
    }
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
  auto opened = real_.open_write(path, mode, links, access, names);
  if (!opened) return opened.error();
  return std::unique_ptr<platform::WritableFile>(
      std::make_unique<FaultyWritable>(*this, path, std::move(*opened)));
}

FsStatus FaultyFileSystem::rename(const Path& from, const Path& to) {
  if (auto fault = enter(FsOp::Rename, from)) return *fault;
  return real_.rename(from, to);
}

FsStatus FaultyFileSystem::remove(const Path& path) {
  if (auto fault = enter(FsOp::Remove, path)) return *fault;
  return real_.remove(path);
}

FsStatus FaultyFileSystem::create_folders(const Path& path, platform::Access access) {
  if (auto fault = enter(FsOp::CreateFolders, path)) return *fault;
  return real_.create_folders(path, access);
}

FsResult<std::unique_ptr<platform::Folder>> FaultyFileSystem::open_folder(const Path& path) {
  if (auto fault = enter(FsOp::OpenFolder, path)) return *fault;
  auto opened = real_.open_folder(path);
  if (!opened) return opened.error();
  return std::unique_ptr<platform::Folder>(std::make_unique<FaultyFolder>(*this, path, std::move(*opened)));
}

}  // namespace pellux::testing
