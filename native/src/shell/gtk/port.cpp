#include <atomic>
#include <memory>

#include "shell/bridge_script.h"
#include "shell/gtk/gtk_backend.h"

namespace pellux::shell::gtk {
namespace {

// One JavaScript context of our own to build reply values in.
JSCContext* reply_context() {
  static JSCContext* context = jsc_context_new();
  return context;
}

// The page's promise for one call; settled once, on the main thread.
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void settle(bool ok, const nlohmann::json& value) {
    if (settled_.exchange(true)) return;
    const std::string text = reply_text(ok, value);
    JSCValue* result = jsc_value_new_string(reply_context(), text.c_str());
    webkit_script_message_reply_return_value(reply_, result);
    g_object_unref(result);
  }

 private:
  WebKitScriptMessageReply* reply_;
  std::atomic<bool> settled_{false};
};

// Answers may come from any worker thread; the reply goes out on the main one.
Responder responder_for(GtkBackend& backend, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply);
  auto answer = [&backend, pending](bool ok) {
    return [&backend, pending, ok](nlohmann::json value) {
      backend.post([pending, ok, value = std::move(value)] { pending->settle(ok, value); });
    };
  };
  return Responder{answer(true), answer(false)};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& backend = *static_cast<GtkBackend*>(data);
  Responder responder = responder_for(backend, reply);
  Bridge* bridge = backend.bridge();
  WebKitWebView* view = backend.view();
  if (!bridge || !view) {
    responder.reject("the window is closing");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    responder.reject("invalid call: expected a JSON text");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  nlohmann::json message = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    responder.reject("invalid call: expected {cmd, args}");
    return TRUE;
  }
  // Who is calling is decided here, from the view, never from the message.
  const char* page_uri = webkit_web_view_get_uri(view);
  nlohmann::json args = message.contains("args") ? std::move(message["args"]) : nlohmann::json::object();
  bridge->handle(backend.window_label(), page_uri ? page_uri : "", message["cmd"].get<std::string>(),
                 std::move(args), std::move(responder));
  return TRUE;
}

}  // namespace

void connect_bridge_port(WebKitUserContentManager* manager, GtkBackend& backend) {
  g_signal_connect(manager, "script-message-with-reply-received::pellux", G_CALLBACK(on_message), &backend);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName,
                                                                         nullptr);
}

}  // namespace pellux::shell::gtk
