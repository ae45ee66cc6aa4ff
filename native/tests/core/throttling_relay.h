#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellux::testing {

// One direction of a ThrottlingRelay's link.
struct LinkDirection {
  std::size_t bytes_per_second = 0;         // 0: as fast as the sockets go
  std::optional<std::uint64_t> stop_after;  // then nothing more passes

  static LinkDirection at_rate(std::size_t bytes_per_second) { return {bytes_per_second, std::nullopt}; }
  static LinkDirection stopping_after(std::uint64_t bytes) { return {0, bytes}; }
};

// A TCP relay on 127.0.0.1 in front of a target port that behaves like a
// slow link: each direction of each connection passes at most its rate, and
// can stop passing bytes after a count, as a link that died without a word.
class ThrottlingRelay {
 public:
  using Direction = LinkDirection;

  ThrottlingRelay(int target_port, Direction up, Direction down = Direction{});
  ~ThrottlingRelay();
  ThrottlingRelay(const ThrottlingRelay&) = delete;
  ThrottlingRelay& operator=(const ThrottlingRelay&) = delete;

  std::string url(const std::string& path) const;
  // Bytes passed from the client towards the target, all connections.
  std::uint64_t passed_up() const { return passed_up_; }

 private:
  void serve(int client_fd);
  void pump(int from, int to, const Direction& direction, std::atomic<std::uint64_t>* passed);

  const int target_port_;
  const Direction up_, down_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> passed_up_{0};
  std::atomic<std::uint64_t> passed_down_{0};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::thread accept_thread_;
};

}  // namespace pellux::testing
