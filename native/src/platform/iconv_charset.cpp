#include <iconv.h>

#include <cerrno>

#include "platform/charset.h"

namespace pellux::platform {

// iconv stops at each byte it cannot decode; that byte becomes one
// replacement character and the conversion goes on after it.
std::optional<std::string> decode_to_utf8(const std::string& charset, std::string_view raw) {
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(raw.data());
  std::size_t in_left = raw.size();
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t rc = ::iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    out.append("\xEF\xBF\xBD");  // EILSEQ or a truncated sequence at the end
    ++in;
    --in_left;
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace pellux::platform
