#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace pellux::shell {

// A command of the shell or one of its plugins: "plugin:{area}|{command}".
struct PluginCommand {
  std::string area;
  std::string command;
};

// The parts of a plugin command name, or nothing for any other name.
std::optional<PluginCommand> parse_plugin_command(std::string_view name);

// Which plugin commands the page of which windows may call. Nothing outside
// the set is granted; there are no scopes and no explicit denials.
class PermissionSet {
 public:
  // {"windows": [labels], "commands": {area: [command, ...]}}
  static Result<PermissionSet> from_json(const nlohmann::json& data);

  bool allows(std::string_view window_label, const PluginCommand& command) const;
  std::size_t size() const { return granted_.size(); }
  // Every entry as "plugin:{area}|{command}".
  std::vector<std::string> entries() const;

 private:
  std::set<std::string, std::less<>> windows_;
  std::set<std::string, std::less<>> granted_;  // "area|command"
};

}  // namespace pellux::shell
