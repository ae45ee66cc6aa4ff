#pragma once

#include <cstddef>
#include <functional>

// What the calling thread takes from the allocator. Only a test program built
// with support/allocator/held_memory.cpp has these: it replaces the global
// allocation functions and counts each thread's blocks.
namespace pellux::testing {

// The most the calling thread held from the allocator at once while `work`
// ran, beyond what it held before.
std::size_t peak_memory_of(const std::function<void()>& work);

// How many blocks the calling thread has taken so far.
std::size_t allocations_made();

// While one lives, every allocation of the calling thread is refused.
class RefusedAllocations {
 public:
  RefusedAllocations();
  ~RefusedAllocations();
  RefusedAllocations(const RefusedAllocations&) = delete;
  RefusedAllocations& operator=(const RefusedAllocations&) = delete;
};

}  // namespace pellux::testing
