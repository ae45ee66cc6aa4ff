#include "platform/file_system.h"

#include <cerrno>
#include <new>

#include "util/os_error.h"

namespace pellux::platform {

bool FsError::absent() const { return !not_regular && (code == ENOENT || code == ENOTDIR); }

std::string FsError::text() const { return not_regular ? "Not a regular file" : os_error_text(code); }

FsResult<std::string> read_whole_file(FileSystem& files, const Path& path, std::uint64_t largest) {
  auto file = files.open_read(path);
  if (!file) return file.error();
  std::string text;
  try {
    // Sized from the metadata so that a file is read without regrowing, but
    // only within the limit: a sparse file can claim any size at no cost.
    if (auto info = (*file)->info(); info) {
      if (info->size > largest) return FsError{EFBIG};
      text.reserve(static_cast<std::size_t>(info->size));
    }
    // The reads still go on to the real end, whatever the size said.
    char buffer[64 * 1024];
    for (;;) {
      auto got = (*file)->read_at(text.size(), buffer, sizeof buffer);
      if (!got) return got.error();
      if (*got == 0) return text;
      if (text.size() + *got > largest) return FsError{EFBIG};
      text.append(buffer, *got);
    }
  } catch (const std::bad_alloc&) {
    return FsError{ENOMEM};
  }
}

namespace {

// Something made at the path again between a removal and the open is
// removed in turn, a few times at most.
constexpr int kOwnFileAttempts = 3;

bool is_link(FileSystem& files, const Path& path) {
  auto info = files.stat(path, Links::Refuse);
  return info && info->type == FileType::Link;
}

FsStatus remove_if_there(FileSystem& files, const Path& path) {
  auto removed = files.remove(path);
  if (!removed && !removed.error().absent()) return removed.error();
  return ok_unit;
}

// Opens `path` without following a link or writing through another name: a
// file with other names, and with `replace_links` a link, is removed and
// made anew under this name, a few times at most where another is made again
// meanwhile.
FsResult<OwnFile> open_replacing(FileSystem& files, const Path& path, WriteMode mode, Access access,
                                 bool replace_links) {
  OwnFile own;
  FsError last{EMLINK};
  for (int attempt = 0; attempt < kOwnFileAttempts; ++attempt) {
    auto opened = files.open_write(path, mode, Links::Refuse, access, OtherNames::Refuse);
    if (opened) {
      own.file = std::move(*opened);
      return own;
    }
    last = opened.error();
    if (last.code == EMLINK) {
      own.replaced_other_names = true;
    } else if (replace_links && last.not_regular && is_link(files, path)) {
      own.replaced_link = true;
    } else {
      // Anything else that is not a regular file (a folder, a FIFO) stays.
      return last;
    }
    if (auto removed = remove_if_there(files, path); !removed) return removed.error();
  }
  return last;
}

}  // namespace

FsResult<OwnFile> create_afresh(FileSystem& files, const Path& path) {
  OwnFile own;
  FsError last{EEXIST};
  for (int attempt = 0; attempt < kOwnFileAttempts; ++attempt) {
    auto opened = files.open_write(path, WriteMode::CreateNew, Links::Refuse, Access::Private);
    if (opened) {
      own.file = std::move(*opened);
      return own;
    }
    last = opened.error();
    if (last.code != EEXIST) return last;
    if (is_link(files, path)) own.replaced_link = true;
    if (auto removed = remove_if_there(files, path); !removed) return removed.error();
  }
  return last;
}

FsResult<OwnFile> open_own_for_append(FileSystem& files, const Path& path) {
  return open_replacing(files, path, WriteMode::Append, Access::Private, true);
}

FsResult<OwnFile> open_under_this_name_only(FileSystem& files, const Path& path, WriteMode mode,
                                            Access access) {
  return open_replacing(files, path, mode, access, false);
}

}  // namespace pellux::platform
