#include "shell/bridge_script.h"

namespace pellux::shell {
namespace {

// Calls travel as one JSON text each way; the native side answers every call,
// so each promise settles.
constexpr std::string_view kBridgeScript = R"js((function () {
  "use strict";
  if (window.__PELLUX__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.pellux;
  var listeners = {};
  function invoke(cmd, args) {
    if (!port) return Promise.reject("the native bridge is not available");
    var text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return port.postMessage(text).then(function (reply) {
      var answer = JSON.parse(reply);
      if (Object.prototype.hasOwnProperty.call(answer, "ok")) return answer.ok;
      throw answer.error;
    });
  }
  function __emit(event, payload) {
    var forEvent = listeners[event];
    if (!forEvent) return;
    Object.keys(forEvent).forEach(function (id) {
      var handler = forEvent[id];
      if (typeof handler !== "function") return;
      try {
        var result = handler({ event: event, id: Number(id), payload: payload });
        if (result && typeof result.catch === "function") result.catch(function (e) { console.error(e); });
      } catch (e) {
        console.error(e);
      }
    });
  }
  Object.defineProperty(window, "__PELLUX__", {
    value: Object.freeze({ invoke: invoke, __emit: __emit, listeners: listeners }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)js";

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string_view bridge_script() { return kBridgeScript; }

std::string reply_text(bool ok, const nlohmann::json& value) {
  return dump(nlohmann::json{{ok ? "ok" : "error", value}});
}

std::string emit_script(const std::string& event, const nlohmann::json& payload) {
  return "window.__PELLUX__&&window.__PELLUX__.__emit(" + dump(event) + "," + dump(payload) + ");";
}

}  // namespace pellux::shell
