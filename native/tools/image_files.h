#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pellux::tools {

// A square straight-alpha RGBA image, rows from the top.
struct Image {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

std::string encode_png(const Image& image);

// A Windows icon file: 32-bit images, those of 256 pixels stored as PNG.
std::string encode_ico(const std::vector<Image>& images);

// A macOS icon file; each entry is (OSType, image) and is stored as PNG.
std::string encode_icns(const std::vector<std::pair<std::string, Image>>& entries);

}  // namespace pellux::tools
