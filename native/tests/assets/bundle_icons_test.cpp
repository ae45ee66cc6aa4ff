/*
 * Checks the committed bundle icons. The three PNGs must have their stated sizes, and the icns
 * file's header length must equal its file size. The 32-pixel PNG must hold the same RGBA bytes as
 * window_icon_rgba. read_png is a minimal reader: it walks the chunks, joins the IDAT data,
 * inflates it with zlib and strips each row's filter byte. It gives up on the pixels when any row
 * uses a filter.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/assets.h"

namespace pellux::shell {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Big-endian, as PNG chunk lengths, PNG image dimensions and the icns length all are.
uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

struct Png {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // empty when the file uses a row filter other than none
};

// Reads the 8-bit RGBA PNGs that our icon tool writes (no row filters).
Png read_png(const std::string& path) {
  const std::string file = read_file(path);
  Png png;
  // The fixed eight-byte PNG signature; the chunks begin after it.
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    ADD_FAILURE() << path << " is not a PNG";
    return png;
  }
  std::string packed;
  // Each chunk has a 4-byte length, a 4-byte type, its data and a 4-byte CRC, hence the step of 12
  // + length. CRCs are not checked.
  for (size_t at = 8; at + 8 <= file.size();) {
    const uint32_t length = be32(file, at);
    const std::string type = file.substr(at + 4, 4);
    if (type == "IHDR") {
      png.width = be32(file, at + 8);
      png.height = be32(file, at + 12);
      EXPECT_EQ(file[at + 16], 8) << path;  // bit depth
      EXPECT_EQ(file[at + 17], 6) << path;  // RGBA
    } else if (type == "IDAT") {
      packed += file.substr(at + 8, length);
    }
    at += 12 + length;
  }
  // Each row is one filter byte plus width × 4 bytes. A 32 × 32 image inflates to 32 × 129 = 4128
  // bytes.
  std::vector<uint8_t> raw(size_t(png.height) * (png.width * 4 + 1));
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) !=
          Z_OK ||
      raw_size != raw.size()) {
    ADD_FAILURE() << path << ": image data does not inflate to " << raw.size() << " bytes";
    return png;
  }
  for (uint32_t row = 0; row < png.height; ++row) {
    const auto* line = &raw[row * (png.width * 4 + 1)];
    // A filtered row would need undoing. The pixels stay empty, so the comparison with the window
    // icon fails on size.
    if (line[0] != 0) return Png{png.width, png.height, {}};
    png.rgba.insert(png.rgba.end(), line + 1, line + 1 + png.width * 4);
  }
  return png;
}

TEST(BundleIcons, HaveTheirSizes) {
  for (const auto& [name, size] :
       {std::pair{"32x32.png", 32u}, std::pair{"128x128.png", 128u}, std::pair{"128x128@2x.png", 256u}}) {
    const auto png = read_png(std::string(PELLUX_ICONS_DIR) + "/" + name);
    EXPECT_EQ(png.width, size) << name;
    EXPECT_EQ(png.height, size) << name;
  }
  const std::string icns = read_file(std::string(PELLUX_ICONS_DIR) + "/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // An icns file opens with its magic and then its total length, big-endian, which must cover the
  // whole file.
  EXPECT_EQ(be32(icns, 4), icns.size());
}

// The window icon and the committed bundle icons come from one painter; a
// changed painter without regenerated icons (ninja pellux_bundle_icons) fails here.
TEST(BundleIcons, SmallIconHasTheWindowIconsPixels) {
  const auto png = read_png(std::string(PELLUX_ICONS_DIR) + "/32x32.png");
  const auto icon = window_icon_rgba();
  // Sizes are compared first, so an unreadable or filtered PNG fails here rather than being read
  // past its end.
  ASSERT_EQ(png.rgba.size(), icon.size());
  EXPECT_TRUE(std::equal(icon.begin(), icon.end(), png.rgba.begin()));
}

}  // namespace
}  // namespace pellux::shell
