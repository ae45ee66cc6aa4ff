#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include "shell/bridge_script.h"
#include "shell/gtk/port.h"
#include "shell/origin.h"

namespace pellux::shell::gtk {
namespace {

// The page keeps the promise of each call by its id, and the answer is a
// script run in the page on the main thread, as events are. So nothing of the
// engine's is kept past the handler of the message: WebKit makes the values
// of script messages in one context of its own and drops that context after a
// while without use, and a reference of ours would make our release destroy
// it at a moment WebKit did not choose.
void settle_in_page(PortHost& host, const std::string& call_id, bool ok, const nlohmann::json& value) {
  WebKitWebView* view = host.view();
  if (!view) return;
  // Answers are for the application's own page only.
  const char* page_uri = webkit_web_view_get_uri(view);
  if (!is_app_origin(page_uri ? page_uri : "")) return;
  const std::string script = settle_script(call_id, ok, value);
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// What a command's closures keep of their call: its id, and the way onto the
// main thread. Whichever thread drops it last, the call is answered once.
class ReplyTicket {
 public:
  ReplyTicket(PortHost& host, std::string call_id) : host_(host), call_id_(std::move(call_id)) {}
  ~ReplyTicket() { answer(false, "the call ended without an answer"); }
  ReplyTicket(const ReplyTicket&) = delete;
  ReplyTicket& operator=(const ReplyTicket&) = delete;

  void answer(bool ok, nlohmann::json value) {
    if (answered_.exchange(true)) return;
    host_.post([&host = host_, call_id = call_id_, ok, value = std::move(value)] {
      settle_in_page(host, call_id, ok, value);
    });
  }

 private:
  PortHost& host_;
  const std::string call_id_;
  std::atomic<bool> answered_{false};
};

// Answers may come from any worker thread; they reach the page on the main one.
Responder responder_for(PortHost& host, std::string call_id) {
  auto ticket = std::make_shared<ReplyTicket>(host, std::move(call_id));
  return Responder{[ticket](nlohmann::json value) { ticket->answer(true, std::move(value)); },
                   [ticket](nlohmann::json value) { ticket->answer(false, std::move(value)); }};
}

// A message that is no call the page can be answered on is refused through
// its own reply, within its handler; that takes no value of ours.
gboolean refuse(WebKitScriptMessageReply* reply, const char* why) {
  webkit_script_message_reply_return_error_message(reply, why);
  return TRUE;
}

// What is being thrown, told within its handler.
const char* thrown_text() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return kUnexpectedFailureText;
  }
}

// The message's text, as WebKit's copy of it.
std::unique_ptr<char, decltype(&g_free)> text_of(JSCValue* value) {
  return {jsc_value_to_string(value), &g_free};
}

gboolean take_message(PortHost& host, JSCValue* value, WebKitScriptMessageReply* reply) {
  Bridge* bridge = host.bridge();
  WebKitWebView* view = host.view();
  if (!bridge || !view) return refuse(reply, "the window is closing");
  if (!jsc_value_is_string(value)) return refuse(reply, "invalid call: expected a JSON text");
  Result<PageCall> call = [&] {
    const auto text = text_of(value);
    return take_call(text ? std::string_view(text.get()) : std::string_view());
  }();
  if (!call) return refuse(reply, call.error().message.c_str());
  // Who is calling is decided here, from the view, never from the message.
  const char* page_uri = webkit_web_view_get_uri(view);
  // Kept, so that a call whose way throws is answered with what was thrown
  // rather than with its answer gone.
  const Responder responder = responder_for(host, std::move(call->id));
  try {
    bridge->handle(host.window_label(), page_uri ? page_uri : "", call->cmd, std::move(call->args),
                   responder);
  } catch (...) {
    responder.reject(thrown_text());
  }
  return TRUE;
}

// Whatever is thrown on a message's way answers the call with an error: out
// of a signal handler it would end the window.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  try {
    return take_message(*static_cast<PortHost*>(data), value, reply);
  } catch (...) {
    return refuse(reply, thrown_text());
  }
}

}  // namespace

void connect_bridge_port(WebKitUserContentManager* manager, PortHost& host) {
  g_signal_connect(manager, "script-message-with-reply-received::pellux", G_CALLBACK(on_message), &host);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName,
                                                                         nullptr);
}

}  // namespace pellux::shell::gtk
