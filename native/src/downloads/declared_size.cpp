/*
 * Learns an object's size with a one-byte ranged GET whose head handler records the head and then
 * aborts the exchange, so no body is read. The status picks the source: the Content-Range total of
 * a 206 or the Content-Length of a 200. A missing header gives 0, and an unreadable or oversized
 * value gives Unreadable. Any other status is Refused.
 */
#include "downloads/declared_size.h"

#include <exception>
#include <optional>
#include <string_view>

#include "downloads/response_rules.h"
#include "http/client.h"

namespace pellux::downloads {
namespace {

using Answer = Result<std::uint64_t, SizeError>;

SizeError unreadable(std::string_view header) {
  return SizeError{SizeFailure::Unreadable, "Server declared an unreadable " + std::string(header)};
}

Answer size_from_range(const http::ResponseHead& head) {
  const auto range = http::find_header(head.headers, "content-range");
  // A 206 without Content-Range declares no size, answered as 0.
  if (!range) return std::uint64_t{0};
  const auto total = content_range_total(*range);
  // "*": the store does not know the size either.
  if (!total && std::string_view(*range).ends_with("/*")) return std::uint64_t{0};
  // A total beyond kLargestFileSize could be no file's length, so it counts as unreadable.
  if (!total || *total > kLargestFileSize) return unreadable("Content-Range");
  return *total;
}

Answer size_from_length(const http::ResponseHead& head) {
  // Presence is tested first, so only a present but unreadable length is an error.
  if (!http::find_header(head.headers, "content-length")) return std::uint64_t{0};
  const auto length = head.content_length();
  if (!length || *length > kLargestFileSize) return unreadable("Content-Length");
  return *length;
}

}  // namespace

Answer declared_size(const std::string& url, std::chrono::milliseconds time_limit) {
  std::optional<http::Client> client;
  try {
    http::ClientOptions options;
    options.total_timeout = time_limit;
    client.emplace(options);
  } catch (const std::exception& e) {
    return SizeError{SizeFailure::NoAnswer, e.what()};
  }
  http::Request request;
  request.url = url;
  request.headers.push_back({"Range", "bytes=0-0"});
  std::optional<http::ResponseHead> head;
  http::ResponseHandler handler;
  handler.on_head = [&head](const http::ResponseHead& answer) -> Status<http::HttpError> {
    head = answer;
    // The size is in the head; a body, perhaps the whole object, is not needed.
    return http::HttpError{http::ErrorKind::Callback, "size read from the head"};
  };
  auto exchange = client->stream(request, std::move(handler));
  // The head handler's own error ends every exchange that got a head, so only a missing head is a
  // failure here. An exchange that ended well without a head is still NoAnswer.
  if (!head) {
    if (exchange) return SizeError{SizeFailure::NoAnswer, "no answer"};
    const auto kind =
        exchange.error().kind == http::ErrorKind::Cancelled ? SizeFailure::Cancelled : SizeFailure::NoAnswer;
    return SizeError{kind, exchange.error().message};
  }
  // An error answer's lengths are those of its error page, not of the object.
  if (head->status == 206) return size_from_range(*head);
  if (head->status == 200) return size_from_length(*head);
  return SizeError{SizeFailure::Refused, "Server returned " + status_text(head->status)};
}

}  // namespace pellux::downloads
