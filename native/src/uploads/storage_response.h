#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/client.h"

namespace pellux::uploads {

// What the chunk and abort commands need of an answer: the head, and for a
// refusal the start of its body (raw bytes).
struct StorageResponse {
  long status = 0;
  http::Headers headers;
  std::string body;  // kept only for statuses outside 200 to 299, at most the cap
};

inline bool is_success(long status) { return status >= 200 && status <= 299; }

// Sends `request` and keeps at most `body_cap` bytes of a refusal's body. A
// body that fails to arrive after the head counts as an empty body.
http::HttpResult<StorageResponse> exchange(http::Client& client, const http::Request& request,
                                           std::size_t body_cap);

// "403 Forbidden": the code and its standard reason phrase.
std::string status_line(long status);

// The body as text, decoded by the charset its Content-Type names (UTF-8 when
// none or unknown), undecodable bytes replaced, then cut to at most `max_bytes`
// without splitting a character.
std::string body_text(std::string_view raw, const http::Headers& headers, std::size_t max_bytes);

}  // namespace pellux::uploads
