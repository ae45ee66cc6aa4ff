#pragma once

#include <cstdint>
#include <vector>

namespace pellux::tools {

// The application icon at `size` x `size` pixels: an orange-to-red circular
// badge with a white play triangle. Straight (not premultiplied) RGBA, rows
// from the top.
std::vector<std::uint8_t> paint_icon(int size);

}  // namespace pellux::tools
