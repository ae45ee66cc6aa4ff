#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace pellux::shell {

// The environment variable that points the page at another API base.
inline constexpr const char* kApiUrlVariable = "PELLUX_API_URL";

// The API base to hand to the page: none for an unset or empty value, an
// error for a value that is not an http or https address.
Result<std::optional<std::string>> api_url_from(const char* value);

// The API base from the environment; a value that cannot be handed on is
// left out with a warning on standard error.
std::optional<std::string> api_url_from_environment();

// Injected at document start, before the page's script: defines the frozen
// window.__PELLUX_HOST_CONFIG__ = {apiUrl}.
std::string host_config_script(std::string_view api_url);

}  // namespace pellux::shell
