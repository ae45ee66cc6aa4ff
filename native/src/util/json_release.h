#pragma once

#include <nlohmann/json.hpp>

namespace pellux {

// Takes `value` apart from its leaves up and leaves null in its place.
// nlohmann's destructor first sets every child of a container aside on a
// stack it allocates, and where that allocation fails the process ends,
// since a destructor cannot throw; this needs no memory at all.
void release(nlohmann::json& value) noexcept;

}  // namespace pellux
