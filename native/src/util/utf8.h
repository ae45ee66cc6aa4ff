#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellux::utf8 {

// Bytes to valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
std::string lossy(std::string_view bytes);

bool is_valid(std::string_view bytes);

// The largest prefix length <= max_bytes that does not split a character.
std::size_t floor_char_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace pellux::utf8
