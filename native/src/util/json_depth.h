#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace pellux {

// How deep a value from outside may nest. Copying and writing JSON recurse
// once per level, so a value nested without bound would overflow the stack;
// no document of this application comes near this.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True when `value` holds no more than `limit` levels of arrays and objects
// (a scalar has none). Walks the value without recursing.
bool nests_within(const nlohmann::json& value, std::size_t limit = kMaxJsonDepth);

// True when `text` is one JSON document that nests no deeper than `limit`;
// builds no value, so it costs a fraction of a parse.
bool is_json_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

// "nested deeper than 256 levels"
std::string too_deep_text(std::size_t limit = kMaxJsonDepth);

}  // namespace pellux
