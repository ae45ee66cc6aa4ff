#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace pellux::testing {

// A listening TCP socket on 127.0.0.1 with a free port; throws when there is none.
struct LoopbackListener {
  int fd = -1;
  int port = 0;
};
LoopbackListener listen_on_loopback(int backlog);

// A TCP server on 127.0.0.1 that hands each accepted connection to `handler`
// on its own thread, for answers no well-behaved HTTP server would give
// (cut bodies, resets, silence).
class RawServer {
 public:
  explicit RawServer(std::function<void(int fd)> handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;

  // Reads the request head (up to the blank line) from `fd`.
  static std::string read_request_head(int fd);
  static void write_all(int fd, const std::string& data);
  // Closes with a TCP reset instead of an orderly shutdown.
  static void reset(int fd);

 private:
  std::function<void(int)> handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> active_{0};
  std::thread accept_thread_;
};

}  // namespace pellux::testing
