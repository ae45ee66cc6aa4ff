/*
 * Tests the shell's host configuration. api_url_from accepts an http or https address, or nothing
 * when the value is unset or empty. host_config_script embeds the value as a frozen, non-writable
 * window property, and these tests check that no value can end the string literal it is placed in.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/host_config.h"

namespace pellux::shell {
namespace {

using nlohmann::json;

// The scheme is matched without regard to case, but "://" and a host are both needed; an accepted
// value is passed on unchanged.
TEST(HostConfig, OnlyHttpAndHttpsAddressesAreHandedOn) {
  struct Case {
    const char* value;
    bool handed_on;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080", true},     {"https://api.example.test", true},
      {"HTTPS://api.example.test/", true}, {"ftp://files.example.test", false},
      {"javascript:alert(1)", false},      {"file:///etc/passwd", false},
      {"api.example.test", false},         {"http://", false},
      {"http:/127.0.0.1", false},
  };
  for (const auto& c : cases) {
    const auto url = api_url_from(c.value);
    ASSERT_EQ(url.ok(), c.handed_on) << c.value;
    if (c.handed_on) {
      EXPECT_EQ(url.value(), std::optional<std::string>(c.value));
    } else {
      EXPECT_EQ(url.error().message, "PELLUX_API_URL is not an http or https address") << c.value;
    }
  }
}

TEST(HostConfig, UnsetOrEmptyIsNothingToHandOn) {
  // An unset and an empty value both succeed with nothing to pass on; neither is an error.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    const auto url = api_url_from(value);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url.value(), std::nullopt);
  }
}

TEST(HostConfig, ScriptDefinesAFrozenValue) {
  EXPECT_EQ(host_config_script("http://127.0.0.1:9/"),
            "Object.defineProperty(window, \"__PELLUX_HOST_CONFIG__\", {value: Object.freeze({apiUrl: "
            "\"http://127.0.0.1:9/\"}), writable: false, configurable: false, enumerable: false});\n");
}

// The value stays one string literal: nothing in it ends the literal, the
// line or a surrounding script element, and it reads back unchanged.
TEST(HostConfig, NoValueBreaksOutOfTheScript) {
  // The literal is whatever lies between these fixed parts, so the script's shape must not change
  // with the value.
  const std::string prefix =
      "Object.defineProperty(window, \"__PELLUX_HOST_CONFIG__\", {value: Object.freeze({apiUrl: ";
  const std::string suffix = "}), writable: false, configurable: false, enumerable: false});\n";
  const std::vector<std::string> values = {
      "http://h/\"}); alert(1); ({\"",
      "http://h/</script><script>alert(1)</script>",
      "http://h/\xe2\x80\xa8line\xe2\x80\xa9para",
      "http://h/back\\slash\\",
      "http://h/\nnew\rline\t",
  };
  for (const auto& value : values) {
    const std::string script = host_config_script(value);
    ASSERT_TRUE(script.starts_with(prefix) && script.ends_with(suffix)) << script;
    const std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
    EXPECT_EQ(json::parse(literal), value) << literal;
    EXPECT_EQ(literal.find('<'), std::string::npos) << literal;
    EXPECT_EQ(literal.find('\n'), std::string::npos) << literal;
    // Every byte must be printable ASCII, so line and paragraph separators, tabs and carriage
    // returns appear only as escapes.
    for (const char c : literal) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << literal;
  }
}

}  // namespace
}  // namespace pellux::shell
