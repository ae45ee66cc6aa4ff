#include "util/json_release.h"

#include <iterator>

namespace pellux {

void release(nlohmann::json& value) noexcept {
  while (value.is_structured() && !value.empty()) {
    // Down the last children to a container whose last child holds nothing,
    // which then goes without its destructor setting anything aside.
    nlohmann::json* parent = &value;
    for (;;) {
      nlohmann::json& last = parent->back();
      if (!last.is_structured() || last.empty()) break;
      parent = &last;
    }
    parent->erase(std::prev(parent->end()));
  }
  value = nullptr;
}

}  // namespace pellux
