#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "http/client.h"

namespace pellux::http {

// A request body read ahead by the thread that sent the request into a small
// ring, which the client's I/O thread only drains: a slow read (a USB disk, a
// network share) then holds up its own request alone, never the others on
// the same I/O thread.
class ReadAhead {
 public:
  static constexpr std::size_t kCapacity = 2 * 1024 * 1024;
  static constexpr std::size_t kPiece = 512 * 1024;

  // `bytes_after_wait` runs (on the reading thread) when bytes or a failure
  // arrive after take() had nothing to give.
  ReadAhead(BodyReader reader, std::uint64_t size, std::function<void()> bytes_after_wait);

  // The reading thread: reads until the body is buffered whole (again after a
  // rewind) and stop() is called.
  void run();
  void stop();

  // The I/O thread. take() answers the bytes copied into `out` (0 at the end
  // of the body), none when nothing is buffered yet, or the reader's failure
  // once the bytes read before it are taken.
  Result<std::optional<std::size_t>> take(char* out, std::size_t length);
  void rewind(std::uint64_t offset);

 private:
  BodyReader reader_;
  const std::uint64_t size_;
  std::function<void()> bytes_after_wait_;

  std::mutex mutex_;
  std::condition_variable cv_;
  const std::size_t capacity_;
  std::unique_ptr<char[]> ring_;
  std::size_t head_ = 0;      // first buffered byte in the ring
  std::size_t buffered_ = 0;  // bytes from head_ on, wrapping
  std::uint64_t next_read_ = 0;
  std::uint64_t generation_ = 0;  // a rewind makes reads under way stale
  bool taker_waiting_ = false;
  bool stopped_ = false;
  std::optional<Error> failure_;
};

}  // namespace pellux::http
