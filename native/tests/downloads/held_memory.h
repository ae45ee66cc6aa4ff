#pragma once

#include <cstddef>
#include <functional>

namespace pellux::testing {

// The most the calling thread held from the allocator at once while `work`
// ran, beyond what it held before: this test program replaces the global
// allocation functions and counts each thread's blocks.
std::size_t peak_memory_of(const std::function<void()>& work);

}  // namespace pellux::testing
