/*
 * Takes a page's message text as a call and routes it. A page outside the application's origin, or
 * arguments nested too deep, is refused. Names that parse as plugin commands go through the
 * window's permissions to the shell's plugin table, and every other name goes to the native
 * command table. Every refusal answers through the responder's reject. Events, the close request
 * included, reach the page only when it has a listener for them.
 */
#include "shell/bridge.h"

#include "shell/log.h"
#include "shell/origin.h"
#include "util/json_depth.h"

namespace pellux::shell {
namespace {

constexpr std::string_view kTarget = "pellux::shell::bridge";
constexpr const char* kNotACallText = "invalid call: expected {id, cmd, args}";

}  // namespace

Call command_call(const PluginCall& call) {
  const auto& services = call.bridge.services();
  return Call{call.name, call.args, services.state, services.app};
}

const PluginBody* PluginTable::find(const PluginCommand& command) const {
  // Keys are area and command joined by a bar, as registered through `add`; a missing pair gives
  // nullptr.
  const auto it = bodies_.find(command.area + "|" + command.command);
  return it == bodies_.end() ? nullptr : &it->second;
}

std::string refused_by_permissions_text(std::string_view cmd, std::string_view window_label) {
  return std::string(cmd) + " not allowed: the command is not in the permissions of window \"" +
         std::string(window_label) + "\"";
}

std::string refused_by_origin_text(std::string_view cmd) {
  return std::string(cmd) + " not allowed: the page is not the application's own";
}

Result<PageCall> take_call(std::string_view text) {
  const std::string size = std::to_string(text.size()) + " bytes";
  if (text.size() > kLargestJsonText)
    return make_error("invalid call: the message is too large (" + size + ")");
  // The message holds the arguments one level down, and they may nest as
  // deep as any value from outside.
  switch (fit_json(text, json_cost_budget(text.size()), kMaxJsonDepth + 1)) {
    case JsonFit::Fits:
      break;
    case JsonFit::TooDeep:
      return make_error("invalid call: " + too_deep_text());
    case JsonFit::TooCostly:
      return make_error("invalid call: the message would take too much memory (" + size + ")");
    case JsonFit::NotJson:
      return make_error(kNotACallText);
  }
  // Parsed with exceptions off, after `fit_json` has judged the text as JSON within the depth and
  // cost limits.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  const auto id = message.find("id");
  const auto cmd = message.find("cmd");
  // Both id and cmd must be strings; args may be absent.
  if (!message.is_object() || id == message.end() || !id->is_string() || cmd == message.end() ||
      !cmd->is_string()) {
    return make_error(kNotACallText);
  }
  const auto args = message.find("args");
  // A missing args becomes an empty object; a present one is moved in whatever its kind, and
  // `handle` turns a non-object into an empty object.
  return PageCall{id->get<std::string>(), cmd->get<std::string>(),
                  args == message.end() ? nlohmann::json::object() : std::move(*args)};
}

// Since `add` assigns, a family registered later under the same key would replace an earlier body.
Bridge::Bridge(BridgeServices services) : services_(services) {
  register_app_commands(plugins_);
  register_dialog_commands(plugins_);
  register_event_commands(plugins_);
  register_opener_commands(plugins_);
  register_window_commands(plugins_);
}

void Bridge::handle(std::string_view window_label, std::string_view page_uri, const std::string& cmd,
                    nlohmann::json args, Responder responder) {
  // Another origin in the window gets nothing at all, native commands included.
  if (!is_app_origin(page_uri)) {
    log::warn(kTarget,
              "refused " + cmd + " from " + loggable_uri(page_uri) + ": not the application's origin");
    responder.reject(refused_by_origin_text(cmd));
    return;
  }
  // Checked before anything is copied out of it: copying recurses per level.
  if (!nests_within(args)) {
    responder.reject("invalid call: " + too_deep_text());
    return;
  }
  // Commands always receive an object: args of 5 or [1] become {}.
  if (!args.is_object()) args = nlohmann::json::object();
  // A name that parses as a plugin command never reaches the native table, even when it is
  // refused.
  if (const auto plugin = parse_plugin_command(cmd)) {
    handle_plugin(window_label, *plugin, cmd, args, responder);
    return;
  }
  // False means no native command has this name, which is answered with the not-found text.
  if (!dispatch_command(services_.commands, cmd, std::move(args), services_.state, services_.app,
                        responder)) {
    responder.reject(not_found_text(cmd));
  }
}

void Bridge::handle_plugin(std::string_view window_label, const PluginCommand& command,
                           const std::string& cmd, const nlohmann::json& args, Responder& responder) {
  // Permissions come before the lookup, so a command outside the window's permissions is refused
  // as not allowed even if the shell has no body for it.
  if (!services_.manifest.permissions.allows(window_label, command)) {
    log::warn(kTarget,
              "refused " + cmd + ": not in the permissions of window \"" + std::string(window_label) + "\"");
    responder.reject(refused_by_permissions_text(cmd, window_label));
    return;
  }
  const PluginBody* body = plugins_.find(command);
  if (!body) {
    responder.reject(not_found_text(cmd));
    return;
  }
  (*body)(PluginCall{cmd, args, *this, responder});
}

void Bridge::emit_to_page(const std::string& event, const nlohmann::json& payload) {
  // An event with no listener on the page is dropped here and never reaches the platform.
  if (events_.has_listeners(event)) services_.platform.deliver_event(event, payload);
}

bool Bridge::hold_close_request() {
  // With no listener the request is not held; with one, the page receives the event with a null
  // payload.
  if (!events_.has_listeners(kCloseRequestedEvent)) return false;
  services_.platform.deliver_event(kCloseRequestedEvent, nullptr);
  return true;
}

}  // namespace pellux::shell
