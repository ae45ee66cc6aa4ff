#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/command.h"
#include "shell/events.h"
#include "shell/manifest.h"
#include "shell/platform.h"

namespace pellux::shell {

class Bridge;

// One call of a plugin command, answered exactly once through `responder`.
struct PluginCall {
  const std::string& name;
  const nlohmann::json& args;
  Bridge& bridge;
  Responder& responder;
};

// A plugin call seen as a command call, so that plugin commands take their
// arguments with the same kinds and texts as the native commands.
Call command_call(const PluginCall& call);

using PluginBody = std::function<void(PluginCall)>;

// "area|command" -> body, for the plugin commands the shell provides.
class PluginTable {
 public:
  void add(std::string area_command, PluginBody body) { bodies_[std::move(area_command)] = std::move(body); }
  const PluginBody* find(const PluginCommand& command) const;

 private:
  std::unordered_map<std::string, PluginBody> bodies_;
};

struct BridgeServices {
  const Manifest& manifest;
  AppState& state;
  AppHandle& app;
  const CommandTable& commands;
  Platform& platform;
};

// The platform-neutral half of the page's bridge: checks who calls, routes
// plugin commands through the permission set to the shell's own commands and
// everything else to the command table, and keeps track of the page's event
// listeners. Used on the main thread only.
class Bridge {
 public:
  explicit Bridge(BridgeServices services);

  // A call of the page shown in window `window_label`, whose main frame shows
  // `page_uri`.
  void handle(std::string_view window_label, std::string_view page_uri, const std::string& cmd,
              nlohmann::json args, Responder responder);

  // Hands a native event to the page, if it listens for it.
  void emit_to_page(const std::string& event, const nlohmann::json& payload);

  // A close request of the window. True when it is held: the page listens for
  // it and has been told; the window then stays until the page lets it go.
  bool hold_close_request();

  // The page was replaced (reload, crash): its listeners are gone.
  void page_replaced() { events_.clear(); }

  EventHub& events() { return events_; }
  const BridgeServices& services() const { return services_; }

 private:
  void handle_plugin(std::string_view window_label, const PluginCommand& command, const std::string& cmd,
                     const nlohmann::json& args, Responder& responder);

  BridgeServices services_;
  PluginTable plugins_;
  EventHub events_;
};

// One call of the page as its message carries it: {id, cmd, args}.
struct PageCall {
  std::string id;
  std::string cmd;
  nlohmann::json args;
};

// Takes the text of a page's message as a call, or answers why it is none.
// What the text would cost once parsed is measured before any of it is
// built, and a message larger or costlier than the state document may be
// (the largest a page sends) is refused, as is one nested too deep.
Result<PageCall> take_call(std::string_view text);

// The shell's texts for calls it refuses.
std::string refused_by_permissions_text(std::string_view cmd, std::string_view window_label);
std::string refused_by_origin_text(std::string_view cmd);

// The plugin commands, one family per file.
void register_app_commands(PluginTable& table);
void register_dialog_commands(PluginTable& table);
void register_event_commands(PluginTable& table);
void register_opener_commands(PluginTable& table);
void register_window_commands(PluginTable& table);

}  // namespace pellux::shell
