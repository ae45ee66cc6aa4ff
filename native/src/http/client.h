#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/cancel.h"
#include "util/result.h"

namespace pellux::http {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// The first header of that name, compared without regard to case.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

enum class ErrorKind { Cancelled, Timeout, Connect, Dns, Tls, Reset, Eof, InvalidUrl, Callback, Other };

// A failed exchange. `message` is written in the plain words the page's
// classifiers look for ("timed out", "connection refused", "dns error", ...).
struct HttpError {
  ErrorKind kind;
  std::string message;
};

template <class T>
using HttpResult = Result<T, HttpError>;

struct ClientOptions {
  // The whole exchange, or for a request limited WhileStalled the time in which
  // no byte moved; 0 means none.
  std::chrono::milliseconds total_timeout{0};
  std::chrono::milliseconds connect_timeout{30'000};
  // No byte moved in either direction for this long; 0 means none.
  std::chrono::milliseconds read_timeout{0};
  std::chrono::seconds idle_timeout{300};  // pooled connections older than this are not reused
  long max_idle_connections = 10;
  std::chrono::seconds tcp_keepalive{15};
  long max_redirects = 10;
};

// Fills `buffer` with up to `length` bytes of the request body that start at
// `offset`; answers the number of bytes written or an error text. Runs on the
// thread that sends the request, a few MiB ahead of what the network takes.
using BodyReader = std::function<Result<std::size_t>(std::uint64_t offset, char* buffer, std::size_t length)>;

// How the client's total_timeout applies to a request. A large transfer (a
// chunk, a download) over a slow link can take far longer than any fixed
// limit and still be healthy, so for it the limit ends only an exchange in
// which no byte moved in either direction for that long.
enum class TimeLimit { WholeExchange, WhileStalled };

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;        // used when there is no body_reader
  BodyReader body_reader;  // streams body_size bytes
  std::uint64_t body_size = 0;
  TimeLimit time_limit = TimeLimit::WholeExchange;
};

struct ResponseHead {
  long status = 0;
  Headers headers;
  // From the Content-Length header of the final response.
  std::optional<std::uint64_t> content_length() const;
};

struct Response : ResponseHead {
  std::string body;
};

// Streaming consumer of a response. `on_head` runs once before the first
// piece of body (or at the end when there is none); either callback may stop
// the exchange by returning an error, which the call then answers.
struct ResponseHandler {
  std::function<Status<HttpError>(const ResponseHead&)> on_head;
  std::function<Status<HttpError>(std::string_view piece)> on_body;
};

// An HTTP client over one libcurl multi handle, driven by its own I/O thread,
// which owns the connection pool. Calls block the calling thread only, and end
// early when the cancellation token is cancelled (the calling task's token by
// default).
class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  HttpResult<Response> send(const Request& request, runtime::CancelTokenPtr token = runtime::current_token());
  HttpResult<ResponseHead> stream(const Request& request, ResponseHandler handler,
                                  runtime::CancelTokenPtr token = runtime::current_token());

  const ClientOptions& options() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pellux::http
