#pragma once

#include <optional>
#include <string_view>

namespace pellux::http {

// The standard reason phrase of an HTTP status code ("Not Found" for 404);
// none for a code without one, where each caller says so in its own words.
std::optional<std::string_view> reason_phrase(long status);

}  // namespace pellux::http
