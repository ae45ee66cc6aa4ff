/*
 * Checks that is_json_within, which judges raw text, accepts exactly the texts whose parsed value
 * passes nests_within. The cases place the limit at 256 nested levels and treat empty, truncated,
 * trailing or malformed text as rejected.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/json_depth.h"

namespace pellux {
namespace {

struct TextCase {
  std::string text;
  bool accepted;
};

// nested(3) gives "[[[]]]", that is three levels.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The check without a value agrees with parsing and then measuring the value.
TEST(JsonDepth, TextIsAcceptedExactlyWhenItsValueWouldBe) {
  const TextCase cases[] = {
      {"null", true},
      {"{\"a\": [1, 2.5, \"x\", {}]}", true},
      {nested(256), true},
      {nested(257), false},
      {"{\"a\": " + nested(255) + "}", true},
      {"{\"a\": " + nested(256) + "}", false},
      {"", false},
      {"{\"items\": [", false},
      {"[1] [2]", false},
      {"[1,]", false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    EXPECT_EQ(is_json_within(c.text), c.accepted);
    // With exceptions off, invalid text parses to a discarded value, which must count as rejected.
    const auto value = nlohmann::json::parse(c.text, nullptr, false);
    EXPECT_EQ(!value.is_discarded() && nests_within(value), c.accepted);
  }
}

}  // namespace
}  // namespace pellux
