#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellux::utf8 {

// Bytes to valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
std::string lossy(std::string_view bytes);

bool is_valid(std::string_view bytes);

// Valid UTF-8 `text` made safe to show on a terminal: each control character
// (C0, DEL and C1) is written as the \xhh escapes of its bytes, so no text can
// move the cursor, change colours or start a line of its own; everything
// else stays as it is.
std::string escape_controls(std::string_view text);

// The largest prefix length <= max_bytes that does not split a character.
std::size_t floor_char_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace pellux::utf8
