#include "uploads/storage_response.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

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
  std::string_view name = std::string_view(value).substr(at + 8);
  name = name.substr(0, name.find(';'));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

// Converts with iconv, one replacement character for each byte it cannot
// decode. Empty when the charset is unknown to the system.
std::optional<std::string> decode_with(const std::string& charset, std::string_view raw) {
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(raw.data());
  std::size_t in_left = raw.size();
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t rc = ::iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    out.append("\xEF\xBF\xBD");  // EILSEQ or a truncated sequence at the end
    ++in;
    --in_left;
  }
  ::iconv_close(cd);
  return out;
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "Unknown Status";
  }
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
      response.body.append(piece.substr(0, body_cap - response.body.size()));
    }
    return ok_unit;
  };
  auto sent = client.stream(request, handler);
  if (!sent) {
    if (!have_head) return std::move(sent.error());
    response.body.clear();
  }
  return response;
}

std::string status_line(long status) {
  return std::to_string(status) + " " + std::string(reason_phrase(status));
}

std::string body_text(std::string_view raw, const http::Headers& headers, std::size_t max_bytes) {
  std::string text;
  const auto charset = charset_of(headers);
  std::optional<std::string> decoded;
  if (charset && *charset != "utf-8" && *charset != "utf8") decoded = decode_with(*charset, raw);
  text = decoded ? std::move(*decoded) : utf8::lossy(raw);
  text.resize(utf8::floor_char_boundary(text, max_bytes));
  return text;
}

}  // namespace pellux::uploads
