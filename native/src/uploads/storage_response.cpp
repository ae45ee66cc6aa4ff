/*
 * Turns one HTTP exchange into a StorageResponse and renders refusals as text. exchange streams
 * the response, keeping status and headers from the head. It appends body pieces only for statuses
 * outside 200 to 299, up to the cap. status_line and body_text format that result for the chunk
 * and abort error messages.
 */
#include "uploads/storage_response.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "http/reason_phrase.h"
#include "platform/charset.h"
#include "util/utf8.h"

namespace pellux::uploads {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The charset parameter of a Content-Type value, without quotes.
std::optional<std::string> charset_of(const http::Headers& headers) {
  const auto content_type = http::find_header(headers, "content-type");
  if (!content_type) return std::nullopt;
  const std::string value = lower(*content_type);
  const auto at = value.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  // 8 is the length of "charset=". For example, text/html; Charset="ISO-8859-1"; x=y is lowered,
  // cut at the next ';' to "iso-8859-1" with its quotes, then the quotes are stripped.
  std::string_view name = std::string_view(value).substr(at + 8);
  name = name.substr(0, name.find(';'));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace

http::HttpResult<StorageResponse> exchange(http::Client& client, const http::Request& request,
                                           std::size_t body_cap) {
  StorageResponse response;
  bool have_head = false;
  http::ResponseHandler handler;
  handler.on_head = [&](const http::ResponseHead& head) -> Status<http::HttpError> {
    response.status = head.status;
    response.headers = head.headers;
    have_head = true;
    return ok_unit;
  };
  handler.on_body = [&](std::string_view piece) -> Status<http::HttpError> {
    // A success's body is never looked at; a refusal's only up to the cap.
    if (!is_success(response.status) && response.body.size() < body_cap) {
      // The substr stops the body exactly at the cap. With a cap of 10 and 8 bytes held, a 5-byte
      // piece adds 2.
      response.body.append(piece.substr(0, body_cap - response.body.size()));
    }
    return ok_unit;
  };
  auto sent = client.stream(request, handler);
  if (!sent) {
    // A failure before the head returns the transport error. After the head, the partial body is
    // dropped and the head is returned as a complete response.
    if (!have_head) return std::move(sent.error());
    response.body.clear();
  }
  return response;
}

std::string status_line(long status) {
  // A code with no known phrase reads as, for example, "599 Unknown Status".
  return std::to_string(status) + " " + std::string(http::reason_phrase(status).value_or("Unknown Status"));
}

std::string body_text(std::string_view raw, const http::Headers& headers, std::size_t max_bytes) {
  std::string text;
  const auto charset = charset_of(headers);
  std::optional<std::string> decoded;
  // Only a named charset other than UTF-8 goes to the platform decoder. If that gives nothing, the
  // raw bytes are read as UTF-8 with replacements.
  if (charset && *charset != "utf-8" && *charset != "utf8") decoded = platform::decode_to_utf8(*charset, raw);
  text = decoded ? std::move(*decoded) : utf8::lossy(raw);
  text.resize(utf8::floor_char_boundary(text, max_bytes));
  return text;
}

}  // namespace pellux::uploads
