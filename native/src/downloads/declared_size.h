#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "util/result.h"

namespace pellux::downloads {

// The largest length a file can have here (a signed 64-bit offset); a size
// declared beyond it belongs to no file.
inline constexpr std::uint64_t kLargestFileSize = std::numeric_limits<std::int64_t>::max();

enum class SizeFailure {
  Cancelled,   // the calling task was asked to stop meanwhile
  NoAnswer,    // no answer came (refused connection, time limit, malformed link): the client's text
  Refused,     // the storage answered with a status that carries no size of the object
  Unreadable,  // the answer declares a size that cannot be read or that no file can have
};

struct SizeError {
  SizeFailure kind;
  std::string message;
};

// The size of the object behind a storage link; 0 when the answer declares
// none. A presigned link is signed for one method and stores refuse any other
// (a HEAD of a GET link is answered 403), so the size is asked with a GET of
// the first byte: read from the total of a 206's Content-Range, or from the
// Content-Length of a 200 from a server that ignores ranges. Only the head of
// the answer is read. The exchange ends after `time_limit`, or as soon as the
// calling task is cancelled.
Result<std::uint64_t, SizeError> declared_size(const std::string& url, std::chrono::milliseconds time_limit);

}  // namespace pellux::downloads
