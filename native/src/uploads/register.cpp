/*
 * Binds the upload command names to the functions declared in uploads/commands.h. Each handler
 * reads all its arguments through Args before checking for an error. A missing or mistyped
 * argument therefore returns Args' error without calling anything. Results are wrapped as JSON:
 * true for start, counts of aborted requests for the pause commands, and whether a handle was
 * removed for close.
 */
#include "core/args.h"
#include "uploads/commands.h"

namespace pellux::uploads {
namespace {

// The arguments after the file's key, shared by both chunk commands.
ChunkTarget chunk_target(Args& args) {
  // Every field is read without checking. A failure only shows when the caller tests args.error()
  // afterwards, which both chunk commands do before using the chunk.
  ChunkTarget chunk;
  chunk.offset = args.u64("offset");
  chunk.length = args.u64("length");
  chunk.upload_url = args.text("uploadUrl");
  // Both may be absent. No content type sends application/octet-stream, and no transfer id sends
  // the chunk outside the pause registry, where the pause commands cannot abort it.
  chunk.content_type = args.optional_text("contentType");
  chunk.transfer_id = args.optional_text("transferId");
  return chunk;
}

}  // namespace

void register_commands(CommandTable& table) {
  table.add("start_upload_transfer", [](const Call& call) -> CommandResult {
    Args args(call);
    auto transfer_id = args.text("transferId");
    if (auto failed = args.error()) return *failed;
    // Clears the transfer's pause mark. Without it, a transfer paused earlier would have every
    // chunk refused with "Upload paused".
    start_upload_transfer(call.state, transfer_id);
    return json(true);
  });
  table.add("pause_upload", [](const Call& call) -> CommandResult {
    Args args(call);
    auto transfer_id = args.text("transferId");
    if (auto failed = args.error()) return *failed;
    // The number of in-flight chunk requests aborted, 0 when none was running. The pause mark is
    // set even then.
    return json(pause_upload(call.state, transfer_id));
  });
  table.add("pause_all_uploads",
            [](const Call& call) -> CommandResult { return json(pause_all_uploads(call.state)); });
  table.add("upload_chunk_to_url", [](const Call& call) -> CommandResult {
    Args args(call);
    auto file_path = args.text("filePath");
    auto chunk = chunk_target(args);
    if (auto failed = args.error()) return *failed;
    return upload_chunk_to_url(call.state, call.app.files(), file_path, chunk);
  });
  table.add("open_upload_file", [](const Call& call) -> CommandResult {
    Args args(call);
    auto file_path = args.text("filePath");
    if (auto failed = args.error()) return *failed;
    return open_upload_file(call.state, call.app.files(), file_path);
  });
  table.add("upload_chunk_from_handle", [](const Call& call) -> CommandResult {
    Args args(call);
    auto handle_id = args.text("handleId");
    auto chunk = chunk_target(args);
    if (auto failed = args.error()) return *failed;
    return upload_chunk_from_handle(call.state, handle_id, chunk);
  });
  table.add("close_upload_file", [](const Call& call) -> CommandResult {
    Args args(call);
    auto handle_id = args.text("handleId");
    if (auto failed = args.error()) return *failed;
    return json(close_upload_file(call.state, handle_id));
  });
  table.add("abort_upload", [](const Call& call) -> CommandResult {
    Args args(call);
    auto upload_id = args.text("uploadId");
    auto api_url = args.text("apiUrl");
    auto session_token = args.secret_text("sessionToken");
    if (auto failed = args.error()) return *failed;
    return abort_upload(upload_id, api_url, session_token);
  });
  table.add("validate_file_for_upload", [](const Call& call) -> CommandResult {
    Args args(call);
    auto file_path = args.text("filePath");
    auto expected_size = args.optional_u64("expectedSize");
    // With a handle, the answer is for the file the handle holds; the path
    // is not looked at.
    auto handle_id = args.optional_text("handleId");
    if (auto failed = args.error()) return *failed;
    if (handle_id) return validate_upload_handle(call.state, *handle_id, expected_size);
    return validate_file_for_upload(call.app.files(), file_path, expected_size);
  });
}

}  // namespace pellux::uploads
