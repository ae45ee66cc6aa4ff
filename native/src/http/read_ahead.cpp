#include "http/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace pellux::http {

ReadAhead::ReadAhead(BodyReader reader, std::uint64_t size, std::function<void()> bytes_after_wait)
    : reader_(std::move(reader)),
      size_(size),
      bytes_after_wait_(std::move(bytes_after_wait)),
      capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCapacity))),
      // Left uninitialised: pages are touched only as bytes arrive.
      ring_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

void ReadAhead::run() {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    const std::uint64_t left = size_ - next_read_;
    const std::size_t free = capacity_ - buffered_;
    if (left == 0 || failure_ || free < std::min<std::uint64_t>(left, kPiece)) {
      // Fewer bytes than a piece per read would only multiply the calls.
      cv_.wait(lock);
      continue;
    }
    // No read is under way here, so an empty ring can start over at its front.
    if (buffered_ == 0) head_ = 0;
    const std::size_t tail = (head_ + buffered_) % capacity_;
    const std::size_t room = std::min(free, capacity_ - tail);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({left, room, kPiece}));
    const std::uint64_t generation = generation_;
    const std::uint64_t at = next_read_;
    char* into = ring_.get() + tail;
    lock.unlock();
    // The taker reads only the buffered bytes, never this free stretch.
    auto got = reader_(at, into, want);
    lock.lock();
    if (generation != generation_) continue;  // rewound meanwhile: these bytes are stale
    if (!got) {
      failure_ = std::move(got.error());
    } else if (*got == 0) {
      failure_ = make_error("unexpected end of request body");
    } else {
      buffered_ += *got;
      next_read_ += *got;
    }
    if (taker_waiting_) {
      taker_waiting_ = false;
      bytes_after_wait_();
    }
  }
}

void ReadAhead::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  cv_.notify_all();
}

Result<std::optional<std::size_t>> ReadAhead::take(char* out, std::size_t length) {
  std::lock_guard lock(mutex_);
  if (buffered_ == 0) {
    if (failure_) return *failure_;
    if (next_read_ == size_) return std::optional<std::size_t>(0);
    taker_waiting_ = true;
    return std::optional<std::size_t>();
  }
  std::size_t copied = 0;
  while (copied < length && buffered_ > 0) {
    const std::size_t n = std::min({length - copied, buffered_, capacity_ - head_});
    std::memcpy(out + copied, ring_.get() + head_, n);
    copied += n;
    head_ = (head_ + n) % capacity_;
    buffered_ -= n;
  }
  cv_.notify_all();
  return std::optional<std::size_t>(copied);
}

void ReadAhead::rewind(std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  ++generation_;
  head_ = 0;
  buffered_ = 0;
  next_read_ = offset;
  failure_.reset();
  cv_.notify_all();
}

}  // namespace pellux::http
