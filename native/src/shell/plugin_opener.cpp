/*
 * Registers shell|open, which hands a path to the platform's external opener. The manifest must
 * allow opening and opens_externally must accept the path, or the call is rejected with the path
 * in the text.
 */
#include "core/args.h"
#include "shell/bridge.h"
#include "shell/origin.h"

namespace pellux::shell {

void register_opener_commands(PluginTable& table) {
  table.add("shell|open", [](PluginCall call) {
    const auto& services = call.bridge.services();
    const Call c = command_call(call);
    Args args(c);
    auto path = args.text("path");
    if (auto failed = args.error()) return call.responder.reject(failed->message);
    // Only web, mail and phone addresses: never local files or programs.
    if (!services.manifest.opener_may_open || !opens_externally(path)) {
      return call.responder.reject("Not allowed to open path " + path);
    }
    auto opened = services.platform.open_external(path);
    // A platform failure rejects with its message.
    if (!opened) return call.responder.reject(opened.error().message);
    call.responder.resolve(nullptr);
  });
}

}  // namespace pellux::shell
