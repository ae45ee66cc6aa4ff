/*
 * Runs a loopback TCP relay for tests that slows or silently stalls traffic. An accept thread
 * hands each client connection to its own thread. That thread dials the target port and pumps
 * bytes both ways, with the downstream direction on a helper thread. Each pump reads at most one
 * slice, sends all of it, adds it to a shared atomic total, then sleeps until its rate allows
 * more. After its stop count it keeps the socket open but reads nothing. The shared stopping flag,
 * checked about every 20 ms, lets the destructor join the accept thread and then every connection
 * thread.
 */
#include "core/throttling_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "support/raw_server.h"

namespace pellux::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Small kernel buffers keep the bytes a sender can park in them, and so the
// distance between "written" and "passed", to a few tens of KiB.
constexpr int kSocketBuffer = 64 * 1024;
// Most bytes one recv takes, so a paced pump can get at most this far ahead of its rate before it
// sleeps.
constexpr std::size_t kSlice = 16 * 1024;

// Set before listen or connect so the window is small from the start; a failing setsockopt simply
// leaves the default size.
void small_receive_buffer(int fd) {
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
}

// Returns true as soon as poll reports anything on fd, including a hang-up or error, and false
// only once stopping is set; the 20 ms timeout bounds how long a stop takes to be noticed.
bool wait_readable(int fd, const std::atomic<bool>& stopping) {
  while (!stopping) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) return true;
  }
  return false;
}

}  // namespace

ThrottlingRelay::ThrottlingRelay(int target_port, Direction up, Direction down)
    : target_port_(target_port), up_(up), down_(down) {
  const LoopbackListener listener = listen_on_loopback(64);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  small_receive_buffer(listen_fd_);  // accepted sockets inherit it
  accept_thread_ = std::thread([this] {
    while (wait_readable(listen_fd_, stopping_)) {
      // SOCK_CLOEXEC keeps relayed sockets out of any process the test spawns.
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept is skipped, and the loop waits for the next readable wake-up.
      if (fd < 0) continue;
      // threads_ is guarded because the destructor walks it from another thread.
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

// Order matters: the accept thread is joined first, so no connection thread can be added while
// threads_ is joined; each pump then notices stopping_ within about 20 ms.
ThrottlingRelay::~ThrottlingRelay() {
  stopping_ = true;
  accept_thread_.join();
  std::lock_guard lock(mutex_);
  for (auto& t : threads_) t.join();
  ::close(listen_fd_);
}

std::string ThrottlingRelay::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// If the target refuses, both sockets are closed at once and the client simply sees its connection
// end.
void ThrottlingRelay::serve(int client_fd) {
  const int target_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  small_receive_buffer(target_fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(target_port_));
  if (::connect(target_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // The lambda captures locals by reference, which holds only because the thread is joined
    // before serve returns.
    std::thread down([&] { pump(target_fd, client_fd, down_, &passed_down_); });
    pump(client_fd, target_fd, up_, &passed_up_);
    down.join();
  }
  ::close(target_fd);
  ::close(client_fd);
}

// Pacing is cumulative from start. At 16384 bytes/s, after 32768 bytes the pump sleeps until 2 s
// after start, so a slow send never earns a later burst.
void ThrottlingRelay::pump(int from, int to, const Direction& direction, std::atomic<std::uint64_t>* passed) {
  const auto start = Clock::now();
  std::uint64_t moved = 0;
  char buffer[kSlice];
  while (wait_readable(from, stopping_)) {
    std::size_t want = sizeof buffer;
    if (direction.stop_after) {
      if (moved >= *direction.stop_after) {
        // Dead but open: nothing is read, so the sender's buffers fill up.
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
      }
      // Never reads past the stop count: with stop_after 20000 and 16384 already moved, only 3616
      // bytes are asked for, so exactly stop_after bytes pass.
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *direction.stop_after - moved));
    }
    const ssize_t n = ::recv(from, buffer, want, 0);
    // End of stream or an error on the source becomes a half-close of the destination, so the
    // other direction can still finish draining.
    if (n <= 0) {
      ::shutdown(to, SHUT_WR);
      return;
    }
    for (ssize_t sent = 0; sent < n;) {
      pollfd p{to, POLLOUT, 0};
      // Waits for room in the destination, rechecking stopping_ every 20 ms so a peer that never
      // reads cannot hold up the destructor.
      if (::poll(&p, 1, 20) <= 0) {
        if (stopping_) return;
        continue;
      }
      const ssize_t m =
          ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
      // EAGAIN only means the buffer filled again after poll said there was room; retry.
      if (m < 0 && errno == EAGAIN) continue;
      if (m <= 0) return;
      sent += m;
    }
    // Counted only after the whole slice was sent, so the totals never include bytes still waiting
    // in this buffer.
    moved += static_cast<std::uint64_t>(n);
    *passed += static_cast<std::uint64_t>(n);
    if (direction.bytes_per_second > 0) {
      // Never ahead of the rate: wait until the link would have carried it.
      std::this_thread::sleep_until(
          start + std::chrono::microseconds(moved * 1'000'000 / direction.bytes_per_second));
    }
  }
}

}  // namespace pellux::testing
