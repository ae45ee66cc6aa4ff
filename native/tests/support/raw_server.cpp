/*
 * Opens TCP listeners on the loopback address and runs a bare server. Its accept thread gives each
 * connection a detached thread that runs the caller's handler and then closes the socket. The
 * destructor stops the accept loop by closing the listener, then waits on a count of live
 * handlers, because they use this object. The static helpers read a request head, write a buffer
 * in full and set a socket to end with a reset.
 */
#include "support/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace pellux::testing {

LoopbackListener listen_on_loopback(int backlog) {
  LoopbackListener listener;
  // Port 0 lets the kernel choose a free port, and getsockname below reads back which one it
  // chose.
  listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.fd, backlog) != 0) {
    if (listener.fd >= 0) ::close(listener.fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len);
  listener.port = ntohs(addr.sin_port);
  return listener;
}

RawServer::RawServer(std::function<void(int fd)> handler) : handler_(std::move(handler)) {
  const LoopbackListener listener = listen_on_loopback(64);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  accept_thread_ = std::thread([this] {
    for (;;) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // The destructor sets stopping_ before it shuts the listener down, so accept then fails. A
      // connection accepted in that window is closed without running the handler.
      if (fd < 0 || stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      // The count goes up before the thread starts, so the destructor cannot see zero while a
      // handler is about to run.
      ++active_;
      std::thread([this, fd] {
        handler_(fd);
        ::close(fd);
        --active_;
      }).detach();
    }
  });
}

// The order matters: stop accepting, join the accept thread so no new handler can start, then wait
// for the running handlers to finish.
RawServer::~RawServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::close(listen_fd_);
  accept_thread_.join();
  // Handlers use this object; wait until the last one has returned.
  while (active_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Each read takes one byte, so nothing past the blank line is consumed and the body stays on the
// socket for the handler.
std::string RawServer::read_request_head(int fd) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) head.push_back(c);
  return head;
}

void RawServer::write_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a signal, and the write
    // then stops without reporting.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// A zero linger time makes the later close send a reset and drop any unsent data. That close
// happens on the connection's thread after the handler returns.
void RawServer::reset(int fd) {
  linger lg{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

}  // namespace pellux::testing
