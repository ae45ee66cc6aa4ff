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

std::string too_deep_text(std::size_t limit) {
  return "nested deeper than " + std::to_string(limit) + " levels";
}

}  // namespace pellux
