#pragma once

#include <httplib.h>

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace pellux::testing {

// A real HTTP server on 127.0.0.1 with a free port, for tests. Add routes on
// `http()` before `start()`. Counts the distinct TCP connections it served.
class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  httplib::Server& http() { return server_; }
  void start();
  void stop();

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  std::size_t connection_count() const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  int listen_fd_ = -1;
  mutable std::mutex mutex_;
  std::set<std::pair<std::string, int>> peers_;
};

}  // namespace pellux::testing
