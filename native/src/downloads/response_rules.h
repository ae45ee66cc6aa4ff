#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellux::downloads {

// The whole-file size a Content-Range value announces: the text after its last
// "/" as an unsigned decimal ("+" allowed). None for "*", junk, overflow, or a
// value with bytes outside visible ASCII and tab.
std::optional<std::uint64_t> content_range_total(std::string_view value);

// The first byte of the range in "bytes {first}-{last}/{total}"; none when the
// value has no such range.
std::optional<std::uint64_t> content_range_start(std::string_view value);

// "404 Not Found"; "<unknown status code>" after the number when the code has
// no standard reason phrase.
std::string status_text(long status);

}  // namespace pellux::downloads
