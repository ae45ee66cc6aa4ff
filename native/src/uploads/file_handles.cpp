#include <memory>

#include "uploads/commands.h"
#include "util/regular_file.h"

namespace pellux::uploads {

CommandResult open_upload_file(AppState& state, platform::FileSystem& files, const std::string& file_path) {
  // Only a path where nothing is counts as not found; any other failure is
  // the open's to tell.
  if (auto looked = files.stat(file_path); !looked && looked.error().absent()) {
    return make_error("File not found: " + file_path);
  }
  auto opened = files.open_read(file_path);
  if (!opened && opened.error().not_regular) return make_error(not_regular_file_text(file_path));
  if (!opened) return make_error("Cannot open file: " + file_path + " \u2014 " + opened.error().text());
  auto info = (*opened)->info();
  if (!info) return make_error("Cannot read file metadata: " + info.error().text());
  const std::uint64_t file_size = info->size;
  auto handle = std::make_shared<UploadFileHandle>(std::move(*opened), file_size);
  // Taken only once the file is open, so a failed open uses up no number.
  const std::string handle_id = "upload_handle_" + std::to_string(state.next_upload_handle.fetch_add(1));
  return state.upload_files.with([&](auto& handles) {
    handles.insert_or_assign(handle_id, std::move(handle));
    return json{{"fileSize", file_size}, {"handleId", handle_id}};
  });
}

std::shared_ptr<UploadFileHandle> find_upload_file(AppState& state, const std::string& handle_id) {
  return state.upload_files.with([&](auto& files) -> std::shared_ptr<UploadFileHandle> {
    const auto it = files.find(handle_id);
    return it == files.end() ? nullptr : it->second;
  });
}

std::string handle_not_found_text(const std::string& handle_id) {
  return "Upload handle not found: " + handle_id + ". File may have been closed or session expired.";
}

bool close_upload_file(AppState& state, const std::string& handle_id) {
  // A chunk still being sent holds its own reference; the file closes when
  // that send ends.
  return state.upload_files.with([&](auto& files) { return files.erase(handle_id) > 0; });
}

}  // namespace pellux::uploads
