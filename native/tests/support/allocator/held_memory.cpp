#include "support/held_memory.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// The allocator's own overhead per block, beside what it can hand out.
constexpr std::size_t kBlockOverhead = 8;

thread_local std::size_t live_bytes = 0;
thread_local std::size_t peak_bytes = 0;
thread_local std::size_t allocations = 0;
thread_local bool refusing = false;

}  // namespace

void* operator new(std::size_t size) {
  if (refusing) throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  live_bytes += malloc_usable_size(block) + kBlockOverhead;
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
  ++allocations;
  return block;
}

// A block released on another thread than the one that took it is counted
// there, as far as that thread holds anything.
void operator delete(void* block) noexcept {
  if (!block) return;
  const std::size_t size = malloc_usable_size(block) + kBlockOverhead;
  live_bytes = live_bytes > size ? live_bytes - size : 0;
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace pellux::testing {

std::size_t peak_memory_of(const std::function<void()>& work) {
  const std::size_t before = live_bytes;
  peak_bytes = live_bytes;
  work();
  return peak_bytes - before;
}

std::size_t allocations_made() { return allocations; }

RefusedAllocations::RefusedAllocations() { refusing = true; }
RefusedAllocations::~RefusedAllocations() { refusing = false; }

}  // namespace pellux::testing
