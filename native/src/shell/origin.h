#pragma once

#include <string>
#include <string_view>

namespace pellux::shell {

// The page is served under its own scheme; this is the only origin that may
// use the bridge or be shown in the window.
inline constexpr std::string_view kScheme = "pellux";
inline constexpr std::string_view kHost = "localhost";
inline constexpr std::string_view kAppOrigin = "pellux://localhost";

// True when `uri` (as the web view reports it, scheme and host in lower case)
// belongs to the application's own origin.
bool is_app_origin(std::string_view uri);

// "pellux://localhost/" + path.
std::string app_url(std::string_view path);

// Schemes that a link with target "_blank" may hand to the default program.
bool opens_externally(std::string_view uri);

// What of a URI a log record may hold: an app URI without its query and
// fragment, of any other URI its scheme and host.
std::string loggable_uri(std::string_view uri);

}  // namespace pellux::shell
