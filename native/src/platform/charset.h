#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellux::platform {

// `raw` in the named character set, as UTF-8, with one replacement character
// for each byte that cannot be decoded. None when the system does not know
// the character set. Each platform has its own.
std::optional<std::string> decode_to_utf8(const std::string& charset, std::string_view raw);

}  // namespace pellux::platform
