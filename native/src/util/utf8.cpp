/*
 * Validates UTF-8 text and repairs, cuts and escapes it. char_length is the only decoder: lossy
 * and is_valid step through the text one character at a time with it. A negative length marks an
 * invalid run, which lossy replaces and is_valid rejects. floor_char_boundary and escape_controls
 * look at single bytes and decode nothing.
 */
#include "util/utf8.h"

namespace pellux::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid character starting at `pos`, or the length of the
// maximal invalid prefix (at least 1) as a negative number.
long char_length(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t need;
  // Range for the first continuation byte. It is narrowed below for E0, ED, F0 and F4, so that
  // overlong forms, surrogates and code points past U+10FFFF are refused.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes cannot begin a character, so the one byte is
    // an invalid run of length 1.
    return -1;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A sequence cut short by the end of the text: the k bytes seen so far are the invalid prefix.
    // For example, E2 82 at the end gives -2.
    if (pos + k >= s.size()) return -static_cast<long>(k);
    const unsigned char c = byte(pos + k);
    const unsigned char min = (k == 1) ? lo : 0x80;
    const unsigned char max = (k == 1) ? hi : 0xBF;
    // The offending byte is not counted in the run, so the caller starts again at it as a possible
    // lead byte.
    if (c < min || c > max) return -static_cast<long>(k);
  }
  return static_cast<long>(need + 1);
}

}  // namespace

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const long len = char_length(bytes, pos);
    if (len > 0) {
      out.append(bytes.substr(pos, static_cast<std::size_t>(len)));
      pos += static_cast<std::size_t>(len);
    } else {
      out.append(kReplacement);
      // Skips exactly the invalid prefix, so one replacement character stands for each maximal
      // invalid run.
      pos += static_cast<std::size_t>(-len);
    }
  }
  return out;
}

bool is_valid(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const long len = char_length(bytes, pos);
    if (len < 0) return false;
    pos += static_cast<std::size_t>(len);
  }
  return true;
}

std::size_t floor_char_boundary(std::string_view text, std::size_t max_bytes) {
  if (max_bytes >= text.size()) return text.size();
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::string escape_controls(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else if (const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
               byte == 0xC2 && next >= 0x80 && next < 0xA0) {
      // U+0080 to U+009F, which some terminals obey as they do ESC sequences.
      escape(byte);
      escape(next);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace pellux::utf8
