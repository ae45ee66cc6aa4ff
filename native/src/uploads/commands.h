#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/command.h"

namespace pellux::uploads {

// The chunk commands, the pause commands, the upload file handles, the file
// check before a resume and the server-side abort.
void register_commands(CommandTable& table);

// Where one chunk goes and what it carries.
struct ChunkTarget {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string upload_url;
  std::optional<std::string> content_type;  // none sends "application/octet-stream"
  std::optional<std::string> transfer_id;   // puts the request under the pause registry
};

CommandResult upload_chunk_to_url(AppState& state, platform::FileSystem& files, const std::string& file_path,
                                  const ChunkTarget& chunk);
CommandResult upload_chunk_from_handle(AppState& state, const std::string& handle_id,
                                       const ChunkTarget& chunk);

void start_upload_transfer(AppState& state, const std::string& transfer_id);
std::uint64_t pause_upload(AppState& state, const std::string& transfer_id);
std::uint64_t pause_all_uploads(AppState& state);

CommandResult open_upload_file(AppState& state, platform::FileSystem& files, const std::string& file_path);
bool close_upload_file(AppState& state, const std::string& handle_id);
// The open file behind `handle_id`, none when no such handle is open.
std::shared_ptr<UploadFileHandle> find_upload_file(AppState& state, const std::string& handle_id);
// "Upload handle not found: {id}. File may have been closed or session expired."
std::string handle_not_found_text(const std::string& handle_id);
json validate_file_for_upload(platform::FileSystem& files, const std::string& file_path,
                              std::optional<std::uint64_t> expected_size);
// The same checks for the file an open handle holds, read through the handle.
json validate_upload_handle(AppState& state, const std::string& handle_id,
                            std::optional<std::uint64_t> expected_size);

CommandResult abort_upload(const std::string& upload_id, const std::string& api_url,
                           const std::string& session_token);

}  // namespace pellux::uploads
