#include "shell/origin.h"

#include <array>

namespace pellux::shell {

bool is_app_origin(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  if (uri.size() == kAppOrigin.size()) return true;
  // Anything else right after the host would be another host or a port.
  const char next = uri[kAppOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string app_url(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string url(kAppOrigin);
  url += '/';
  url += path;
  return url;
}

bool opens_externally(std::string_view uri) {
  static constexpr std::array<std::string_view, 4> kPrefixes{"http://", "https://", "mailto:", "tel:"};
  for (std::string_view prefix : kPrefixes) {
    if (uri.size() > prefix.size() && uri.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

std::string loggable_uri(std::string_view uri) {
  const auto cut = uri.find_first_of("?#");
  return std::string(uri.substr(0, cut));
}

}  // namespace pellux::shell
