/*
 * Parses plugin command names and the manifest's permission set, then answers whether a window may
 * call a command. from_json stores window labels in one set and grants as "area|command" keys in
 * another; allows needs a match in both. A window label given twice is merged, but a grant given
 * twice is an error.
 */
#include "shell/permissions.h"

namespace pellux::shell {

std::optional<PluginCommand> parse_plugin_command(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const auto bar = name.find('|');
  // "plugin:fs|read" splits into fs and read, while "plugin:fs", "plugin:|read" and "plugin:fs|"
  // give nothing. The first bar splits, so "plugin:a|b|c" has area a and command "b|c".
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return PluginCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

Result<PermissionSet> PermissionSet::from_json(const nlohmann::json& data) {
  PermissionSet set;
  if (!data.is_object() || !data.contains("windows") || !data["windows"].is_array() ||
      !data.contains("commands") || !data["commands"].is_object()) {
    return make_error("permission set: expected \"windows\" and \"commands\"");
  }
  for (const auto& label : data["windows"]) {
    if (!label.is_string()) return make_error("permission set: a window label is not a string");
    // A label listed twice is stored once, without an error.
    set.windows_.insert(label.get<std::string>());
  }
  for (const auto& [area, commands] : data["commands"].items()) {
    if (!commands.is_array()) return make_error("permission set: area " + area + " is not a list");
    for (const auto& command : commands) {
      if (!command.is_string())
        return make_error("permission set: a command of " + area + " is not a string");
      // A grant that is already in the set makes the whole permission set fail.
      if (!set.granted_.insert(area + "|" + command.get<std::string>()).second) {
        return make_error("permission set: " + area + "|" + command.get<std::string>() + " is listed twice");
      }
    }
  }
  return set;
}

bool PermissionSet::allows(std::string_view window_label, const PluginCommand& command) const {
  // An unlisted window is refused whatever command it asks for.
  if (!windows_.contains(window_label)) return false;
  return granted_.contains(command.area + "|" + command.command);
}

std::vector<std::string> PermissionSet::entries() const {
  std::vector<std::string> out;
  out.reserve(granted_.size());
  // The entries come out in the set's sorted order, each with the "plugin:" prefix restored.
  for (const auto& entry : granted_) out.push_back("plugin:" + entry);
  return out;
}

}  // namespace pellux::shell
