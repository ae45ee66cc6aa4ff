#include "shell/bridge_script.h"

namespace pellux::shell {
namespace {

// Calls travel as one JSON text each way. The page keeps each call's promise
// by its id until the host runs __settle for it; a message the host cannot
// take as a call is refused through the message's own reply instead. Ids
// carry a mark of this document, so an answer meant for a page since
// replaced settles nothing in the new one.
constexpr std::string_view kBridgeScript = R"js((function () {
  "use strict";
  if (window.__PELLUX__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.pellux;
  var listeners = {};
  var calls = Object.create(null);
  var documentMark = Math.random().toString(36).slice(2);
  var nextCall = 1;
  function finish(id, answer) {
    var call = calls[id];
    if (!call) return;
    delete calls[id];
    if (Object.prototype.hasOwnProperty.call(answer, "ok")) call.resolve(answer.ok);
    else call.reject(answer.error);
  }
  function refused(id, e) {
    finish(id, { error: e && typeof e.message === "string" ? e.message : String(e) });
  }
  function invoke(cmd, args) {
    if (!port) return Promise.reject("the native bridge is not available");
    var id = documentMark + "." + nextCall++;
    var text;
    try {
      text = JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return new Promise(function (resolve, reject) {
      calls[id] = { resolve: resolve, reject: reject };
      try {
        Promise.resolve(port.postMessage(text)).then(null, function (e) { refused(id, e); });
      } catch (e) {
        refused(id, e);
      }
    });
  }
  function __settle(id, reply) {
    var answer;
    try {
      answer = JSON.parse(reply);
    } catch (e) {
      answer = { error: String(e) };
    }
    finish(id, answer);
  }
  function pendingCalls() {
    return Object.keys(calls).length;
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
    value: Object.freeze({
      invoke: invoke,
      __emit: __emit,
      __settle: __settle,
      listeners: listeners,
      pendingCalls: pendingCalls
    }),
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

std::string settle_script(const std::string& call_id, bool ok, const nlohmann::json& value) {
  // The answer goes in as a text the page parses, as it would parse a reply:
  // a JSON object written as a script literal would treat a "__proto__" key
  // as the object's prototype.
  return "window.__PELLUX__&&window.__PELLUX__.__settle(" + dump(call_id) + "," +
         dump(reply_text(ok, value)) + ");";
}

std::string emit_script(const std::string& event, const nlohmann::json& payload) {
  return "window.__PELLUX__&&window.__PELLUX__.__emit(" + dump(event) + "," + dump(payload) + ");";
}

}  // namespace pellux::shell
