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
  // The app's own paths carry nothing secret; of any other address only the
  // scheme and host are kept, since its path or query may hold a code or token.
  if (is_app_origin(uri)) return std::string(uri.substr(0, uri.find_first_of("?#")));
  const auto scheme_end = uri.find(':');
  if (scheme_end == std::string_view::npos) return "(unnamed)";
  if (uri.substr(scheme_end, 3) != "://") return std::string(uri.substr(0, scheme_end + 1));
  const auto host_end = uri.find_first_of("/?#", scheme_end + 3);
  return std::string(uri.substr(0, host_end));
}

}  // namespace pellux::shell
