#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// How one JSON document fares against the limits of `fit_json`.
enum class JsonFit { Fits, NotJson, TooDeep, TooCostly };

// Whether `text` is one JSON document that nests no deeper than `depth` and
// whose value would take no more than `budget` bytes of memory once parsed.
// Builds no value and stops where a limit is passed, so it costs a fraction
// of a parse and never more memory than the deepest nesting.
//
// The cost is what nlohmann's tree allocates, counted with the allocator's
// overhead: every value's slot, an array's spare capacity, an object's tree
// node and key, a container's or long string's own block, and the slot each
// value takes on the stack that destroying a tree sets its children aside
// on. A document of small values costs over twenty times its text.
JsonFit fit_json(std::string_view text, std::uint64_t budget, std::size_t depth = kMaxJsonDepth);

// The largest JSON text from outside that is read at all: far beyond any real
// document. The page's state document is the largest: a transfer takes under
// 2 KB of indented text, so this holds over a hundred thousand.
inline constexpr std::uint64_t kLargestJsonText = std::uint64_t{256} << 20;

// What the value of a JSON text from outside may take in memory once parsed,
// as `fit_json` counts it: ten times the text, and 16 MiB however small the
// text. The indented text this host writes of the page's lists costs three
// to six times its size; text of nothing but small values costs over twenty,
// and a text of it under the size limit would take gigabytes.
std::uint64_t json_cost_budget(std::uint64_t text_size);

// "nested deeper than 256 levels"
std::string too_deep_text(std::size_t limit = kMaxJsonDepth);

}  // namespace pellux
