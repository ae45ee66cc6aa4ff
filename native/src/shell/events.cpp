/*
 * Tracks which listener ids the page holds per event; ids come from one counter starting at 1 and
 * are never reused, and an emptied event leaves the map.
 */
#include "shell/events.h"

namespace pellux::shell {

std::uint64_t EventHub::listen(const std::string& event) {
  const std::uint64_t id = next_id_++;
  listeners_[event].insert(id);
  return id;
}

bool EventHub::unlisten(const std::string& event, std::uint64_t id) {
  const auto it = listeners_.find(event);
  // An unknown event or id, such as a second unlisten of the same id, returns false and changes
  // nothing.
  if (it == listeners_.end() || it->second.erase(id) == 0) return false;
  if (it->second.empty()) listeners_.erase(it);
  return true;
}

bool EventHub::has_listeners(const std::string& event) const {
  const auto it = listeners_.find(event);
  return it != listeners_.end() && !it->second.empty();
}

}  // namespace pellux::shell
