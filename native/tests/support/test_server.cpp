#include "support/test_server.h"

#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

namespace pellux::testing {

TestServer::TestServer() {
  server_.new_task_queue = [] { return new httplib::ThreadPool(160); };
  server_.set_keep_alive_max_count(100000);
  // Short, so that stopping does not wait long for idle keep-alive connections.
  server_.set_keep_alive_timeout(1);
  server_.set_socket_options([this](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd_ = sock;
  });
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mutex_);
    peers_.emplace(req.remote_addr, req.remote_port);
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

TestServer::~TestServer() { stop(); }

void TestServer::start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server cannot bind");
  // The library listens with a backlog of 5, which a burst of parallel requests
  // on a busy machine overflows (the connections are then reset). Listening
  // again on the same socket only raises the backlog.
  if (listen_fd_ >= 0) ::listen(listen_fd_, 1024);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestServer::stop() {
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

std::string TestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t TestServer::connection_count() const {
  std::lock_guard lock(mutex_);
  return peers_.size();
}

}  // namespace pellux::testing
