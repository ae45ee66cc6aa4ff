/*
 * Builds the script that hands the page an API base address taken from the environment.
 * api_url_from accepts only http or https addresses with something after the scheme.
 * host_config_script turns the address into a JSON string literal and defines it as a frozen,
 * non-writable window property. A bad environment value is dropped with a warning, so the page
 * falls back to its own address.
 */
#include "shell/host_config.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace pellux::shell {
namespace {

// Only `text` is folded to lower case, so `prefix` must already be lower case for a match.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_web_address(std::string_view value) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (starts_with_ignoring_case(value, scheme)) return value.size() > scheme.size();
  }
  return false;
}

// A JSON string that stays one string literal wherever a script puts it:
// only ASCII (so no U+2028 or U+2029 line breaks), and no "<" that could
// close a script element.
std::string script_literal(std::string_view text) {
  const std::string ascii =
      nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(ascii.size());
  for (const char c : ascii) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Result<std::optional<std::string>> api_url_from(const char* value) {
  // An unset or empty variable is not an error: it simply leaves the page without a host address.
  if (!value || !*value) return std::optional<std::string>();
  if (!is_web_address(value))
    return make_error(std::string(kApiUrlVariable) + " is not an http or https address");
  return std::optional<std::string>(value);
}

// Only this function writes the warning; api_url_from itself stays silent and just returns the
// error.
std::optional<std::string> api_url_from_environment() {
  auto url = api_url_from(std::getenv(kApiUrlVariable));
  if (url) return std::move(url.value());
  std::fprintf(stderr, "[host_config] Warning: %s; the page keeps its own API address\n",
               url.error().message.c_str());
  return std::nullopt;
}

std::string host_config_script(std::string_view api_url) {
  // The property cannot be reassigned, redefined or enumerated, and its object is frozen, so the
  // page's script cannot change apiUrl.
  return "Object.defineProperty(window, \"__PELLUX_HOST_CONFIG__\", {value: Object.freeze({apiUrl: " +
         script_literal(api_url) + "}), writable: false, configurable: false, enumerable: false});\n";
}

}  // namespace pellux::shell
