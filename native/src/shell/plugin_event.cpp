/*
 * Registers the page-facing event commands in a PluginTable. listen and unlisten pass the event
 * name, and the id for unlisten, to the bridge's event registry. emit sends the payload back into
 * the page, and emit_to does so only when its target names this shell's window label. Each handler
 * reads its arguments through Args and rejects with Args' error message before it touches the
 * bridge.
 */
#include "core/args.h"
#include "shell/bridge.h"

namespace pellux::shell {
namespace {

// `emit_to` names its target by label, as a text or as {"label": ...}.
bool targets_window(const nlohmann::json& target, const std::string& label) {
  if (target.is_string()) return target.get<std::string>() == label;
  if (target.is_object() && target.contains("label") && target["label"].is_string()) {
    return target["label"].get<std::string>() == label;
  }
  // Any other shape matches no window: a number, null, an array, or an object without a string
  // label.
  return false;
}

}  // namespace

void register_event_commands(PluginTable& table) {
  table.add("event|listen", [](PluginCall call) {
    const Call c = command_call(call);
    Args args(c);
    auto event = args.text("event");
    if (auto failed = args.error()) return call.responder.reject(failed->message);
    call.responder.resolve(call.bridge.events().listen(event));
  });
  table.add("event|unlisten", [](PluginCall call) {
    const Call c = command_call(call);
    Args args(c);
    auto event = args.text("event");
    auto id = args.u64("eventId");
    if (auto failed = args.error()) return call.responder.reject(failed->message);
    call.bridge.events().unlisten(event, id);
    call.responder.resolve(nullptr);
  });
  table.add("event|emit", [](PluginCall call) {
    const Call c = command_call(call);
    Args args(c);
    auto event = args.text("event");
    if (auto failed = args.error()) return call.responder.reject(failed->message);
    // The payload is read straight from call.args, not through Args, so a missing payload is sent
    // as JSON null rather than rejected.
    call.bridge.emit_to_page(event, call.args.value("payload", nlohmann::json()));
    call.responder.resolve(nullptr);
  });
  table.add("event|emit_to", [](PluginCall call) {
    const Call c = command_call(call);
    Args args(c);
    auto target = args.any("target");
    auto event = args.text("event");
    if (auto failed = args.error()) return call.responder.reject(failed->message);
    if (targets_window(target, call.bridge.services().manifest.window.label)) {
      call.bridge.emit_to_page(event, call.args.value("payload", nlohmann::json()));
    }
    // A target naming some other window still resolves with null, so the caller cannot tell
    // whether anything was emitted.
    call.responder.resolve(nullptr);
  });
}

}  // namespace pellux::shell
