#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "uploads/commands.h"
#include "util/os_error.h"
#include "util/regular_file.h"

namespace pellux::uploads {

CommandResult open_upload_file(AppState& state, const std::string& file_path) {
  struct stat st {};
  if (::stat(file_path.c_str(), &st) != 0) return make_error("File not found: " + file_path);
  const RegularFile opened = open_regular_file(file_path, O_RDONLY);
  if (opened.not_regular) return make_error(not_regular_file_text(file_path));
  if (opened.fd < 0) {
    return make_error("Cannot open file: " + file_path + " \u2014 " + os_error_text(opened.os_error));
  }
  const int fd = opened.fd;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return make_error("Cannot read file metadata: " + os_error_text(error));
  }
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  auto handle = std::make_shared<UploadFileHandle>(fd, file_size);
  // Taken only once the file is open, so a failed open uses up no number.
  const std::string handle_id = "upload_handle_" + std::to_string(state.next_upload_handle.fetch_add(1));
  return state.upload_files.with([&](auto& files) {
    files.insert_or_assign(handle_id, std::move(handle));
    return json{{"fileSize", file_size}, {"handleId", handle_id}};
  });
}

bool close_upload_file(AppState& state, const std::string& handle_id) {
  // A chunk still being sent holds its own reference; the descriptor closes
  // when that send ends.
  return state.upload_files.with([&](auto& files) { return files.erase(handle_id) > 0; });
}

}  // namespace pellux::uploads
