/*
 * Turns square RGBA images into PNG, Windows ICO and macOS ICNS byte strings. The put_ helpers
 * append integers as big-endian bytes (PNG and ICNS) or little-endian bytes (ICO). encode_png
 * writes unfiltered rows compressed by zlib at level 9 and throws std::runtime_error if
 * compression fails. encode_ico lays out a directory followed by one body per image, either PNG or
 * a bitmap. encode_icns wraps one PNG per entry.
 */
#include "image_files.h"

#include <zlib.h>

#include <stdexcept>

namespace pellux::tools {
namespace {

void put_be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}
void put_le16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void put_le32(std::string& out, uint32_t v) {
  put_le16(out, v & 0xffff);
  put_le16(out, v >> 16);
}

// The length field counts only the data, while the CRC covers the four type bytes plus the data,
// as PNG requires.
void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_be32(out, static_cast<uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Windows icon entries of up to 255 pixels hold a bottom-up BGRA bitmap with
// doubled height followed by an all-zero AND mask.
std::string encode_dib(const Image& image) {
  const uint32_t n = static_cast<uint32_t>(image.size);
  // The AND mask has one bit per pixel, with each row padded to whole 4-byte words. A 16-pixel row
  // takes 4 bytes and a 48-pixel row takes 8.
  const uint32_t mask_row = ((n + 31) / 32) * 4;
  std::string out;
  put_le32(out, 40);
  put_le32(out, n);
  // The height field counts both the colour rows and the mask rows, hence twice n.
  put_le32(out, n * 2);
  put_le16(out, 1);
  put_le16(out, 32);
  put_le32(out, 0);
  // Image byte count: colour plus mask. For n = 16 this is 1024 + 64 = 1088.
  put_le32(out, n * n * 4 + mask_row * n);
  put_le32(out, 0);
  put_le32(out, 0);
  put_le32(out, 0);
  put_le32(out, 0);
  // Writes rows from the last one up, because the bitmap is stored bottom-up. Testing row-- > 0
  // stops after row 0 without an unsigned wrap.
  for (uint32_t row = n; row-- > 0;) {
    for (uint32_t col = 0; col < n; ++col) {
      const auto* p = &image.rgba[(row * n + col) * 4];
      out += static_cast<char>(p[2]);
      out += static_cast<char>(p[1]);
      out += static_cast<char>(p[0]);
      out += static_cast<char>(p[3]);
    }
  }
  out.append(mask_row * n, '\0');
  return out;
}

}  // namespace

std::string encode_png(const Image& image) {
  const auto n = static_cast<size_t>(image.size);
  std::string raw;
  // Each row needs one filter-type byte in front of its n * 4 pixel bytes.
  raw.reserve(n * (n * 4 + 1));
  for (size_t row = 0; row < n; ++row) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(&image.rgba[row * n * 4]), n * 4);
  }
  // compressBound is zlib's worst-case output size. The buffer is shrunk to the real size after
  // compressing.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    throw std::runtime_error("zlib failed");
  }
  packed.resize(packed_size);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_be32(header, static_cast<uint32_t>(n));
  put_be32(header, static_cast<uint32_t>(n));
  header += '\x08';  // 8 bits per channel
  header += '\x06';  // RGBA
  header.append(3, '\0');
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

std::string encode_ico(const std::vector<Image>& images) {
  std::vector<std::string> bodies;
  for (const auto& image : images) {
    bodies.push_back(image.size >= 256 ? encode_png(image) : encode_dib(image));
  }
  std::string out;
  put_le16(out, 0);
  put_le16(out, 1);
  put_le16(out, static_cast<uint32_t>(images.size()));
  // Image data starts after the 6-byte header and 16 bytes per directory entry. For three images
  // that is offset 54.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const int size = images[i].size;
    // In the directory, a width or height byte of 0 stands for 256 pixels.
    out += static_cast<char>(size >= 256 ? 0 : size);
    out += static_cast<char>(size >= 256 ? 0 : size);
    out += '\0';  // no palette
    out += '\0';
    put_le16(out, 1);   // planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, static_cast<uint32_t>(bodies[i].size()));
    put_le32(out, offset);
    offset += static_cast<uint32_t>(bodies[i].size());
  }
  for (const auto& body : bodies) out += body;
  return out;
}

std::string encode_icns(const std::vector<std::pair<std::string, Image>>& entries) {
  std::string body;
  for (const auto& [type, image] : entries) {
    const auto png = encode_png(image);
    // The OSType is cut to four bytes. A shorter type string would shift every later field.
    body += type.substr(0, 4);
    put_be32(body, static_cast<uint32_t>(png.size() + 8));
    body += png;
  }
  std::string out = "icns";
  put_be32(out, static_cast<uint32_t>(body.size() + 8));
  return out + body;
}

}  // namespace pellux::tools
