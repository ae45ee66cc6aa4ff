#include "shell/bridge.h"

namespace pellux::shell {

void register_window_commands(PluginTable& table) {
  table.add("window|close", [](PluginCall call) {
    // Answer first: the close may end the page before the call could be answered.
    call.responder.resolve(nullptr);
    call.bridge.services().platform.request_close();
  });
  table.add("window|destroy", [](PluginCall call) {
    call.responder.resolve(nullptr);
    call.bridge.services().platform.destroy_window();
  });
}

}  // namespace pellux::shell
