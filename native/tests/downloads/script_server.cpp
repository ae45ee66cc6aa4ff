/*
 * Implements the test HTTP server. An accept thread takes loopback connections and hands each to a
 * detached thread. That thread reads one request head, records it, and runs the test's handler
 * with a Connection over the socket. The server and its connections share a mutex and condition
 * variable holding the stopping flag and the count of active connections. Handlers that wait or
 * stall therefore wake when the destructor stops the server, and the destructor returns only after
 * every connection thread has finished. serve_content answers GET with whole, ranged or 416
 * responses, cut, slowed or stalled as ServeOptions say.
 */
#include "script_server.h"

#include "support/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace pellux::testing {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Drops leading spaces and tabs and trailing spaces, tabs and CR; a line of blanks alone gives an
// empty string.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Reads one byte at a time so nothing past the blank line is consumed. A peer that closes before
// the head ends gives nullopt. Any body is never read.
std::optional<RawRequest> read_request(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (::read(fd, &c, 1) != 1) return std::nullopt;
    head.push_back(c);
  }
  RawRequest request;
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  // For "GET /video HTTP/1.1", the method is the text before the first space and the target lies
  // between the first and second.
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.find(' ', sp1 + 1);
  request.method = request_line.substr(0, sp1);
  request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = line_end + 2;
  // Each line is split at its first colon, with the name lower-cased and the value trimmed. Lines
  // without a colon, such as the empty ones at the end, are skipped, and a repeated name keeps its
  // last value.
  while (pos < head.size()) {
    line_end = head.find("\r\n", pos);
    const std::string line = head.substr(pos, line_end - pos);
    pos = line_end + 2;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
  }
  return request;
}

}  // namespace

std::optional<std::string> RawRequest::header(const std::string& lower_name) const {
  const auto it = headers.find(lower_name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL makes a write to a closed peer
// fail instead of raising SIGPIPE.
bool Connection::send(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits on the server's condition variable, so the destructor's notify ends the wait early. The
// predicate is then true, and the result is false.
bool Connection::wait(std::chrono::milliseconds duration) {
  std::unique_lock lock(server_.mutex_);
  return !server_.changed_.wait_for(lock, duration, [this] { return server_.stopping_; });
}

// Peeks one byte without blocking. Zero means an orderly close, and an error other than
// would-block means the peer is gone. Pending data or no data yet both count as present.
bool Connection::peer_gone() {
  char c;
  const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

void Connection::reset() { RawServer::reset(fd_); }

ScriptServer::ScriptServer(Handler handler) : handler_(std::move(handler)) {
  const LoopbackListener listener = listen_on_loopback(128);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  accept_thread_ = std::thread([this] {
    for (;;) {
      // accept4 fails once the destructor shuts down the listening socket, which ends this thread.
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      // A connection accepted after stopping began is closed unserved, so active_ cannot grow once
      // the destructor waits.
      if (stopping_) {
        ::close(fd);
        return;
      }
      // Counted under the lock before the thread starts, so the destructor waits for this
      // connection too.
      ++active_;
      const int one = 1;  // small last pieces must not wait for a delayed ACK
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::thread([this, fd] { serve(fd); }).detach();
    }
  });
}

// A connection whose head never completed skips the handler but is still closed and counted down.
// The notify lets the destructor see active_ reach zero.
void ScriptServer::serve(int fd) {
  if (auto request = read_request(fd)) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(*request);
    }
    Connection connection(fd, *this);
    handler_(*request, connection);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
  std::lock_guard lock(mutex_);
  --active_;
  changed_.notify_all();
}

// The order matters. Setting stopping_ and notifying first frees waiting handlers. Shutting the
// listening socket unblocks accept. Joining the accept thread stops new connections. Only then can
// the wait for active_ to reach zero finish.
ScriptServer::~ScriptServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::close(listen_fd_);
  accept_thread_.join();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return active_ == 0; });
}

std::string ScriptServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy taken under the lock, since connection threads append concurrently.
std::vector<RawRequest> ScriptServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string response_head(const std::string& status_line,
                          const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 " + status_line + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  return head + "Connection: close\r\n\r\n";
}

ServeOptions cut_after(std::uint64_t bytes) {
  ServeOptions options;
  options.cut_after = bytes;
  return options;
}

ServeOptions slow_pieces(std::size_t piece, std::chrono::milliseconds delay) {
  ServeOptions options;
  options.piece = piece;
  options.delay = delay;
  return options;
}

ServeOptions stalling() {
  ServeOptions options;
  options.stall_after_head = true;
  return options;
}

ServeOptions stalling_after(std::uint64_t bytes) {
  ServeOptions options;
  options.stall_after = bytes;
  return options;
}

void serve_content(const std::string& content, const RawRequest& request, Connection& connection,
                   const ServeOptions& options) {
  if (request.method != "GET") {
    // A presigned link is signed for GET alone.
    connection.send(response_head("403 Forbidden", {{"Content-Length", "0"}}));
    return;
  }
  const std::uint64_t size = content.size();
  const auto range = request.header("range");
  std::uint64_t start = 0;
  std::uint64_t end = size;  // one past the last byte sent
  // "bytes=100-199" gives start 100 and end 200, and "bytes=100-" leaves end at size. A last byte
  // past the end is clamped to size, and a last byte below start is ignored.
  if (range && range->starts_with("bytes=")) {
    start = std::stoull(range->substr(6));
    if (const auto dash = range->find('-'); dash + 1 < range->size()) {
      const std::uint64_t last = std::stoull(range->substr(dash + 1));
      if (last >= start) end = std::min<std::uint64_t>(size, last + 1);
    }
  }
  if (range && start >= size) {
    connection.send(
        response_head("416 Range Not Satisfiable",
                      {{"Content-Range", "bytes */" + std::to_string(size)}, {"Content-Length", "0"}}));
    return;
  }
  // Content-Length is end minus start; Content-Range states the last byte inclusively, as end-1.
  const std::string length = std::to_string(end - start);
  if (!range) {
    connection.send(response_head("200 OK", {{"Content-Length", length}}));
  } else {
    connection.send(response_head(
        "206 Partial Content",
        {{"Content-Length", length},
         {"Content-Range",
          "bytes " + std::to_string(start) + "-" + std::to_string(end - 1) + "/" + std::to_string(size)}}));
  }
  // Holds the connection open in 10 ms waits until the server stops or the client closes.
  const auto stall = [&] {
    while (connection.wait(std::chrono::milliseconds(10)) && !connection.peer_gone()) {
    }
  };
  if (options.stall_after_head) return stall();
  // Limits are counted from start: start 900 with cut_after 4100 ends at 5000. serve then closes
  // the socket after the handler returns.
  if (options.cut_after) end = std::min<std::uint64_t>(end, start + *options.cut_after);
  if (options.stall_after) end = std::min<std::uint64_t>(end, start + *options.stall_after);
  for (std::uint64_t at = start; at < end;) {
    const std::uint64_t n = std::min<std::uint64_t>(options.piece, end - at);
    if (!connection.send(std::string_view(content).substr(at, n))) return;
    at += n;
    // The delay falls only between pieces, never after the last, and a stopping server ends the
    // body early.
    if (options.delay.count() > 0 && at < end && !connection.wait(options.delay)) return;
  }
  if (options.stall_after) stall();
}

// Copies content and options into the handler so it outlives the caller's string.
ScriptServer::Handler serving(const std::string& content, ServeOptions options) {
  return [content, options](const RawRequest& r, Connection& c) { serve_content(content, r, c, options); };
}

}  // namespace pellux::testing
