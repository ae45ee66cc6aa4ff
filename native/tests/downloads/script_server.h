#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pellux::testing {

struct RawRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::optional<std::string> header(const std::string& lower_name) const;
};

class ScriptServer;

// One accepted connection, as a handler sees it.
class Connection {
 public:
  Connection(int fd, ScriptServer& server) : fd_(fd), server_(server) {}
  // False once the peer has gone.
  bool send(std::string_view data);
  // Waits `duration` unless the server is being stopped; false when stopping.
  bool wait(std::chrono::milliseconds duration);
  // True once the peer has closed its end.
  bool peer_gone();
  // Ends the connection with a TCP reset.
  void reset();

 private:
  int fd_;
  ScriptServer& server_;
};

// An HTTP/1.1 server on 127.0.0.1 that answers each request with whatever the
// test's handler writes, byte for byte: wrong headers, cut bodies, stalls.
// Each connection serves one request and is closed after the handler.
class ScriptServer {
 public:
  using Handler = std::function<void(const RawRequest&, Connection&)>;
  explicit ScriptServer(Handler handler);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  std::string url(const std::string& path = "/video") const;
  std::vector<RawRequest> requests() const;

 private:
  friend class Connection;
  void serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread accept_thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  int active_ = 0;
  std::vector<RawRequest> requests_;
};

// "HTTP/1.1 {status line}" with the given headers, "Connection: close" and the blank line.
std::string response_head(const std::string& status_line,
                          const std::vector<std::pair<std::string, std::string>>& headers);

// How `serve_content` misbehaves.
struct ServeOptions {
  std::optional<std::uint64_t> cut_after;    // close the connection after this many body bytes
  std::size_t piece = 64 * 1024;             // body bytes per send
  std::chrono::milliseconds delay{0};        // pause between pieces
  bool stall_after_head = false;             // send the head, then nothing until the server stops
  std::optional<std::uint64_t> stall_after;  // send this many body bytes, then nothing until the server stops
};

ServeOptions cut_after(std::uint64_t bytes);
ServeOptions slow_pieces(std::size_t piece, std::chrono::milliseconds delay);
ServeOptions stalling();
ServeOptions stalling_after(std::uint64_t bytes);

// Answers like a storage server behind a link presigned for GET: 200 with the
// whole content, or 206 with the range of "Range: bytes={first}-[{last}]", or
// 416 past the end; any other method is refused (403), as a signature that
// covers the method refuses it.
void serve_content(const std::string& content, const RawRequest& request, Connection& connection,
                   const ServeOptions& options = {});

// A handler that serves `content` so to every request.
ScriptServer::Handler serving(const std::string& content, ServeOptions options = {});

}  // namespace pellux::testing
