#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace pellux::shell {

// The window's close request, as the page listens for it.
inline constexpr const char* kCloseRequestedEvent = "pellux://close-requested";

// Which events the page listens to, by the ids `listen` handed out. The page
// keeps the handlers; this side only needs to know whom to tell.
class EventHub {
 public:
  std::uint64_t listen(const std::string& event);
  bool unlisten(const std::string& event, std::uint64_t id);
  bool has_listeners(const std::string& event) const;
  // A new document has none of the old document's handlers.
  void clear() { listeners_.clear(); }

 private:
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace pellux::shell
