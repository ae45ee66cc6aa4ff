#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "shell/bridge_script.h"
#include "shell/gtk/gtk_backend.h"

namespace pellux::shell::gtk {
namespace {

// The page's promises still waiting for their answer, by call number. Only the
// main thread touches this table or anything in it: each reply and the
// JavaScript context of the message it answers are taken, settled and
// released there, so no worker ever holds the last reference to either,
// whatever order the command's closures are destroyed in.
class PendingReplies {
 public:
  std::uint64_t add(WebKitScriptMessageReply* reply, JSCContext* context) {
    const std::uint64_t id = next_id_++;
    entries_.emplace(id, Entry{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))});
    return id;
  }

  void settle(std::uint64_t id, bool ok, const nlohmann::json& value) {
    auto node = entries_.extract(id);
    if (node.empty()) return;
    const Entry& entry = node.mapped();
    // Made in the message's own context: a value of another context handed to
    // the reply corrupts the engine's heap under load.
    const std::string text = reply_text(ok, value);
    JSCValue* result = jsc_value_new_string(entry.context, text.c_str());
    webkit_script_message_reply_return_value(entry.reply, result);
    g_object_unref(result);
    g_object_unref(entry.context);
    webkit_script_message_reply_unref(entry.reply);
  }

 private:
  struct Entry {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t next_id_ = 1;
};

// For the life of the process: answers posted while the process ends still
// find it.
PendingReplies& pending_replies() {
  static auto* replies = new PendingReplies;
  return *replies;
}

// What a command's closures keep of their call: a number, and the way onto the
// main thread. Whichever thread drops it last releases nothing of the engine's.
class ReplyTicket {
 public:
  ReplyTicket(PortHost& host, std::uint64_t id) : host_(host), id_(id) {}
  ~ReplyTicket() { answer(false, "the call ended without an answer"); }
  ReplyTicket(const ReplyTicket&) = delete;
  ReplyTicket& operator=(const ReplyTicket&) = delete;

  void answer(bool ok, nlohmann::json value) {
    if (answered_.exchange(true)) return;
    host_.post([id = id_, ok, value = std::move(value)] { pending_replies().settle(id, ok, value); });
  }

 private:
  PortHost& host_;
  const std::uint64_t id_;
  std::atomic<bool> answered_{false};
};

// Answers may come from any worker thread; the reply goes out on the main one.
Responder responder_for(PortHost& host, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto ticket = std::make_shared<ReplyTicket>(host, pending_replies().add(reply, context));
  return Responder{[ticket](nlohmann::json value) { ticket->answer(true, std::move(value)); },
                   [ticket](nlohmann::json value) { ticket->answer(false, std::move(value)); }};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& host = *static_cast<PortHost*>(data);
  Responder responder = responder_for(host, reply, jsc_value_get_context(value));
  Bridge* bridge = host.bridge();
  WebKitWebView* view = host.view();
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
  bridge->handle(host.window_label(), page_uri ? page_uri : "", message["cmd"].get<std::string>(),
                 std::move(args), std::move(responder));
  return TRUE;
}

}  // namespace

void connect_bridge_port(WebKitUserContentManager* manager, PortHost& host) {
  g_signal_connect(manager, "script-message-with-reply-received::pellux", G_CALLBACK(on_message), &host);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandlerName,
                                                                         nullptr);
}

}  // namespace pellux::shell::gtk
