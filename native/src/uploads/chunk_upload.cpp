#include <memory>

#include "http/shared_clients.h"
#include "uploads/commands.h"
#include "uploads/request_registry.h"
#include "util/regular_file.h"

namespace pellux::uploads {
namespace {

constexpr std::size_t kShownBodyBytes = 500;
constexpr std::string_view kEndOfFile = "unexpected end of file";

std::string range_error(const ChunkTarget& chunk, std::uint64_t size) {
  return "Chunk range exceeds file size: offset=" + std::to_string(chunk.offset) +
         ", length=" + std::to_string(chunk.length) + ", fileSize=" + std::to_string(size);
}

// Written so that nothing overflows, whatever the two numbers are.
bool range_fits(const ChunkTarget& chunk, std::uint64_t size) {
  return chunk.offset <= size && chunk.length <= size - chunk.offset;
}

// One positional read of up to `len` bytes at `at`; never moves the file's
// shared position, so chunks of one file can be read while others are sent.
Result<std::size_t> read_at(platform::ReadableFile& file, char* buffer, std::size_t len, std::uint64_t at) {
  auto got = file.read_at(at, buffer, len);
  if (!got) return platform::to_error(got.error());
  if (*got == 0) return make_error(std::string(kEndOfFile));
  return *got;
}

// The chunk's bytes, read from the file while the request sends them. Read
// failures end the request with `read_failed` followed by the cause.
struct ChunkBody {
  std::shared_ptr<UploadFileHandle> file;
  std::uint64_t offset;
  std::string read_failed;

  Result<std::size_t> operator()(std::uint64_t pos, char* buffer, std::size_t len) const {
    auto got = read_at(*file->file, buffer, len, offset + pos);
    if (!got) return make_error(read_failed + got.error().message);
    return got;
  }

  // Reads the chunk's last byte before anything is sent, so that a file that
  // has shrunk fails on the read side (which wins over a pause) without a PUT.
  Status<> probe(std::uint64_t length) const {
    if (length == 0) return ok_unit;
    char byte;
    auto got = (*this)(length - 1, &byte, 1);
    if (!got) return got.error();
    return ok_unit;
  }
};

http::Request chunk_request(const ChunkTarget& chunk, ChunkBody body) {
  http::Request request;
  request.method = "PUT";
  request.url = chunk.upload_url;
  // Content-Length comes from body_size.
  request.headers.push_back({"Content-Type", chunk.content_type.value_or("application/octet-stream")});
  request.body_size = chunk.length;
  request.body_reader = std::move(body);
  request.time_limit = http::TimeLimit::WhileStalled;  // a slow uplink that keeps moving is never cut
  return request;
}

http::Client& client_for(const std::string& url) {
  return http::is_b2_url(url) ? http::get_b2_http_client() : http::get_http_client();
}

// The first ETag header, usable only when made of visible ASCII, space and
// tab, with every double quote at either end removed.
std::optional<std::string> usable_etag(const http::Headers& headers) {
  auto value = http::find_header(headers, "etag");
  if (!value) return std::nullopt;
  for (const unsigned char c : *value) {
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  std::string_view tag = *value;
  while (!tag.empty() && tag.front() == '"') tag.remove_prefix(1);
  while (!tag.empty() && tag.back() == '"') tag.remove_suffix(1);
  if (tag.empty()) return std::nullopt;
  return std::string(tag);
}

std::string chunk_label(const ChunkTarget& chunk) {
  return "chunk (offset=" + std::to_string(chunk.offset) + ", len=" + std::to_string(chunk.length) + ")";
}

CommandResult answer(const Result<StorageResponse>& sent, const ChunkTarget& chunk) {
  if (!sent) return sent.error();
  const StorageResponse& response = *sent;
  if (!is_success(response.status)) {
    return make_error("S3 upload returned HTTP " + status_line(response.status) + " for " +
                      chunk_label(chunk) + ": " +
                      body_text(response.body, response.headers, kShownBodyBytes));
  }
  auto etag = usable_etag(response.headers);
  if (!etag) return make_error("No ETag returned from S3 for " + chunk_label(chunk));
  return json{{"etag", *etag}};
}

CommandResult send_chunk(AppState& state, const ChunkTarget& chunk, ChunkBody body) {
  if (auto probed = body.probe(chunk.length); !probed) return probed.error();
  http::Client& client = client_for(chunk.upload_url);
  return answer(send_upload_request(client, chunk_request(chunk, std::move(body)), state, chunk.transfer_id),
                chunk);
}

std::string read_failed_prefix(const ChunkTarget& chunk, std::optional<std::uint64_t> file_size) {
  std::string text =
      "Read failed (offset=" + std::to_string(chunk.offset) + ", length=" + std::to_string(chunk.length);
  if (file_size) text += ", fileSize=" + std::to_string(*file_size);
  return text + "): ";
}

}  // namespace

CommandResult upload_chunk_to_url(AppState& state, platform::FileSystem& files, const std::string& file_path,
                                  const ChunkTarget& chunk) {
  auto opened = files.open_read(file_path);
  if (!opened && opened.error().not_regular) return make_error(not_regular_file_text(file_path));
  if (!opened)
    return make_error("Cannot open file: " + opened.error().text() + " \u2014 does it still exist?");
  auto info = (*opened)->info();
  if (!info) return make_error("Cannot read file metadata: " + info.error().text());
  const std::uint64_t size = info->size;
  // Owns the file from here; the request may keep it a moment longer.
  auto file = std::make_shared<UploadFileHandle>(std::move(*opened), size);
  if (!range_fits(chunk, size)) return make_error(range_error(chunk, size));
  return send_chunk(state, chunk, ChunkBody{std::move(file), chunk.offset, read_failed_prefix(chunk, size)});
}

CommandResult upload_chunk_from_handle(AppState& state, const std::string& handle_id,
                                       const ChunkTarget& chunk) {
  auto file = find_upload_file(state, handle_id);
  if (!file) return make_error(handle_not_found_text(handle_id));
  if (!range_fits(chunk, file->file_size)) return make_error(range_error(chunk, file->file_size));
  return send_chunk(state, chunk,
                    ChunkBody{std::move(file), chunk.offset, read_failed_prefix(chunk, std::nullopt)});
}

}  // namespace pellux::uploads
