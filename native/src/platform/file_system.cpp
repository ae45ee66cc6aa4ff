#include "platform/file_system.h"

#include <cerrno>

#include "util/os_error.h"

namespace pellux::platform {

bool FsError::absent() const { return !not_regular && (code == ENOENT || code == ENOTDIR); }

std::string FsError::text() const { return not_regular ? "Not a regular file" : os_error_text(code); }

FsResult<std::string> read_whole_file(FileSystem& files, const Path& path) {
  auto file = files.open_read(path);
  if (!file) return file.error();
  std::string text;
  // Sized from the metadata so that a large file is read without regrowing;
  // the reads still go on to the real end, whatever the size said.
  if (auto info = (*file)->info(); info) text.reserve(static_cast<std::size_t>(info->size));
  char buffer[64 * 1024];
  for (;;) {
    auto got = (*file)->read_at(text.size(), buffer, sizeof buffer);
    if (!got) return got.error();
    if (*got == 0) return text;
    text.append(buffer, *got);
  }
}

FsStatus write_whole_file(FileSystem& files, const Path& path, std::string_view bytes) {
  auto target = files.open_write(path, WriteMode::Truncate);
  if (!target) return target.error();
  if (auto written = (*target)->write_all(bytes); !written) return written;
  return (*target)->close();
}

}  // namespace pellux::platform
