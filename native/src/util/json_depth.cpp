#include "util/json_depth.h"

#include <utility>
#include <vector>

namespace pellux {

bool nests_within(const nlohmann::json& value, std::size_t limit) {
  // Each entry: a container and its level; only containers are pushed.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending;
  if (value.is_structured()) pending.emplace_back(&value, 1);
  while (!pending.empty()) {
    const auto [container, level] = pending.back();
    pending.pop_back();
    if (level > limit) return false;
    for (const auto& child : *container) {
      if (child.is_structured()) pending.emplace_back(&child, level + 1);
    }
  }
  return true;
}

namespace {

// Accepts every value and counts the levels; refuses past the limit.
class DepthLimit {
 public:
  explicit DepthLimit(std::size_t limit) : limit_(limit) {}
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(nlohmann::json::number_integer_t) { return true; }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(nlohmann::json::binary_t&) { return true; }
  bool key(std::string&) { return true; }
  bool start_object(std::size_t) { return ++depth_ <= limit_; }
  bool start_array(std::size_t) { return ++depth_ <= limit_; }
  bool end_object() { return --depth_, true; }
  bool end_array() { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  std::size_t limit_;
  std::size_t depth_ = 0;
};

}  // namespace

bool is_json_within(std::string_view text, std::size_t limit) {
  DepthLimit counter(limit);
  return nlohmann::json::sax_parse(text.begin(), text.end(), &counter);
}

std::string too_deep_text(std::size_t limit) {
  return "nested deeper than " + std::to_string(limit) + " levels";
}

}  // namespace pellux
