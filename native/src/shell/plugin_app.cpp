/*
 * Registers the four app commands, each answering at once with a string taken from the manifest or
 * the shell's version constant.
 */
#include "shell/bridge.h"
#include "shell/version.h"

namespace pellux::shell {

void register_app_commands(PluginTable& table) {
  table.add("app|name",
            [](PluginCall call) { call.responder.resolve(call.bridge.services().manifest.product_name); });
  table.add("app|version",
            [](PluginCall call) { call.responder.resolve(call.bridge.services().manifest.version); });
  table.add("app|identifier",
            [](PluginCall call) { call.responder.resolve(call.bridge.services().manifest.identifier); });
  table.add("app|shell_version", [](PluginCall call) { call.responder.resolve(std::string(kShellVersion)); });
}

}  // namespace pellux::shell
