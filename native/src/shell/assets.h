#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace pellux::shell {

// One file of the page, stored Brotli-compressed in the executable.
struct EmbeddedAsset {
  std::string_view path;          // key under the page's origin, beginning with "/"
  std::string_view content_type;  // chosen from the file extension at build time
  std::string_view brotli;        // raw Brotli stream of the file as the page build wrote it
};

// The asset table: the entry page, the script and the style sheet.
std::span<const EmbeddedAsset> embedded_assets();

// The row whose key is exactly `path`, or nullptr.
const EmbeddedAsset* find_asset(std::string_view path);

// The file's bytes as the page build wrote them.
Result<std::string> decompress(const EmbeddedAsset& asset);

// The script's content-security-policy hash source, 'sha256-<base64>'.
std::string_view script_hash_source();

// The window icon: 32 x 32 pixels, 4 bytes each (red, green, blue, alpha,
// straight alpha), rows from the top.
inline constexpr int kWindowIconWidth = 32;
inline constexpr int kWindowIconHeight = 32;
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace pellux::shell
