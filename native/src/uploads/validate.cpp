#include "uploads/commands.h"

namespace pellux::uploads {
namespace {

// Whole milliseconds since the epoch, or null before it.
json mtime_millis(const platform::FileInfo& info) {
  if (info.mtime_seconds < 0) return nullptr;
  return static_cast<std::uint64_t>(info.mtime_seconds) * 1000 + info.mtime_nanos / 1'000'000;
}

json invalid(std::uint64_t size, json mtime, std::string reason) {
  return json{{"currentMtime", std::move(mtime)},
              {"currentSize", size},
              {"reason", std::move(reason)},
              {"valid", false}};
}

// Reads one byte from the start; an empty read is the end-of-file failure.
std::optional<std::string> first_byte_error(platform::ReadableFile& file) {
  char byte;
  auto got = file.read_at(0, &byte, 1);
  if (!got) return got.error().text();
  if (*got == 0) return std::string("unexpected end of file");
  return std::nullopt;
}

// The checks from the size on, once the file's metadata has been read;
// `readable` opens the file for the one-byte read, or says why it cannot.
template <class OpenForReading>
json checked(const platform::FileInfo& info, std::optional<std::uint64_t> expected_size,
             OpenForReading&& readable) {
  const std::uint64_t size = info.size;
  const json mtime = mtime_millis(info);
  if (size == 0) return invalid(0, mtime, "File is empty");
  if (expected_size && *expected_size != size) {
    return invalid(size, mtime,
                   "File size changed: was " + std::to_string(*expected_size) + " bytes, now " +
                       std::to_string(size) + " bytes. File may have been modified while paused.");
  }
  auto opened = readable();
  if (!opened) return invalid(size, mtime, "Cannot open file for reading: " + opened.error().text());
  if (const auto read_error = first_byte_error(**opened)) {
    return invalid(size, mtime, "File is not readable: " + *read_error);
  }
  return json{{"currentMtime", mtime}, {"currentSize", size}, {"valid", true}};
}

}  // namespace

json validate_file_for_upload(platform::FileSystem& files, const std::string& file_path,
                              std::optional<std::uint64_t> expected_size) {
  // One look tells a path where nothing is from one that cannot be read.
  auto info = files.stat(file_path);
  if (!info && info.error().absent()) return invalid(0, nullptr, "File not found: " + file_path);
  if (!info) return invalid(0, nullptr, "Cannot read file metadata: " + info.error().text());
  return checked(*info, expected_size,
                 [&] { return files.open_read(file_path, platform::Accept::Anything); });
}

json validate_upload_handle(AppState& state, const std::string& handle_id,
                            std::optional<std::uint64_t> expected_size) {
  auto handle = find_upload_file(state, handle_id);
  if (!handle) return invalid(0, nullptr, handle_not_found_text(handle_id));
  // The file the handle holds, wherever its path now leads: its size and
  // time now, not those it had when it was opened.
  auto info = handle->file->info();
  if (!info) return invalid(0, nullptr, "Cannot read file metadata: " + info.error().text());
  return checked(*info, expected_size,
                 [&] { return platform::FsResult<platform::ReadableFile*>(handle->file.get()); });
}

}  // namespace pellux::uploads
