#include "util/json_depth.h"

#include <algorithm>
#include <limits>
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

// What nlohmann's tree allocates per piece, as measured with glibc's
// allocator, rounded up. A string or key longer than the short-string buffer
// has a block of its own.
constexpr std::uint64_t kElementCost = 48;  // slot, up to as much spare capacity, release stack slot
constexpr std::uint64_t kMemberCost = 112;  // tree node with key and value, release stack slot
constexpr std::uint64_t kContainerCost = 64;
constexpr std::uint64_t kStringCost = 48;
constexpr std::size_t kShortString = 15;
constexpr std::uint64_t kTokenCostPerByte = 6;
// The root's slot, the parser's stacks, and the allocator's rounding of the
// few blocks large enough to be pages of their own.
constexpr std::uint64_t kRootCost = 64 * 1024;

std::uint64_t long_text_cost(std::size_t length) { return length > kShortString ? length + 32 : 0; }

// Accepts every value and counts the levels and the cost; refuses where a
// limit is passed, and remembers which.
class Limits {
 public:
  Limits(std::size_t depth, std::uint64_t budget) : depth_limit_(depth), budget_(budget) {}
  bool null() { return value(0); }
  bool boolean(bool) { return value(0); }
  bool number_integer(nlohmann::json::number_integer_t) { return value(0); }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return value(0); }
  bool number_float(nlohmann::json::number_float_t, const std::string& text) {
    return token(text.size()) && value(0);
  }
  bool string(std::string& text) {
    return token(text.size()) && value(kStringCost + long_text_cost(text.size()));
  }
  bool binary(nlohmann::json::binary_t&) { return value(kStringCost); }
  // A member's value sits in the member's node, which the key pays for.
  bool key(std::string& text) {
    return token(text.size()) && spend(kMemberCost + long_text_cost(text.size()));
  }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  JsonFit refusal() const { return refusal_; }

 private:
  bool value(std::uint64_t own) {
    std::uint64_t slot = 0;
    if (in_array_.empty()) {
      slot = kRootCost;
    } else if (in_array_.back()) {
      slot = kElementCost;
    }
    return spend(slot + own);
  }
  bool open(bool array) {
    if (!value(kContainerCost)) return false;
    if (in_array_.size() == depth_limit_) {
      refusal_ = JsonFit::TooDeep;
      return false;
    }
    in_array_.push_back(array);
    return true;
  }
  bool close() {
    in_array_.pop_back();
    return true;
  }
  // The reader keeps the longest token twice (its text, and its bytes for
  // error messages) in buffers that grow by doubling, until it is done.
  bool token(std::size_t length) {
    if (length <= longest_token_) return true;
    const std::uint64_t grown = length - longest_token_;
    longest_token_ = length;
    return spend(kTokenCostPerByte * grown);
  }
  bool spend(std::uint64_t bytes) {
    cost_ += bytes;
    if (cost_ <= budget_) return true;
    refusal_ = JsonFit::TooCostly;
    return false;
  }

  std::size_t depth_limit_;
  std::uint64_t budget_;
  std::uint64_t cost_ = 0;
  std::size_t longest_token_ = 0;
  std::vector<bool> in_array_;  // per open container, innermost last
  JsonFit refusal_ = JsonFit::NotJson;
};

}  // namespace

JsonFit fit_json(std::string_view text, std::uint64_t budget, std::size_t depth) {
  Limits limits(depth, budget);
  if (nlohmann::json::sax_parse(text.begin(), text.end(), &limits)) return JsonFit::Fits;
  return limits.refusal();
}

bool is_json_within(std::string_view text, std::size_t limit) {
  return fit_json(text, std::numeric_limits<std::uint64_t>::max(), limit) == JsonFit::Fits;
}

std::uint64_t json_cost_budget(std::uint64_t text_size) {
  constexpr std::uint64_t kCostPerByte = 10;
  constexpr std::uint64_t kCostFloor = std::uint64_t{16} << 20;
  return std::max(kCostFloor, kCostPerByte * text_size);
}

std::string too_deep_text(std::size_t limit) {
  return "nested deeper than " + std::to_string(limit) + " levels";
}

}  // namespace pellux
