// The page's message port in a real web view: every call is answered on the
// main thread, however late, and the port never keeps an engine object beyond
// the handler of the message it came with, so none is released last by us.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "gtk/main_loop.h"
#include "shell/bridge_script.h"
#include "shell/gtk/port.h"
#include "support/command_runner.h"

// The linker's bounds of this executable's code, where the port's code lives.
extern "C" char __executable_start;
extern "C" char etext;

namespace {

std::thread::id g_main_thread;
std::atomic<int> g_reply_releases_off_main{0};
std::atomic<int> g_reply_values_off_main{0};
std::atomic<int> g_reply_values_in_another_context{0};
std::atomic<int> g_page_scripts_off_main{0};
std::atomic<int> g_engine_releases_off_main{0};
std::atomic<int> g_contexts_released_last_by_us{0};
std::mutex g_contexts_mutex;
std::map<WebKitScriptMessageReply*, JSCContext*> g_message_contexts;

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

bool from_this_executable(const void* address) { return address >= &__executable_start && address < &etext; }

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The engine's own functions, counted on their way through: the port's calls
// bind to these before the libraries'.
extern "C" void webkit_script_message_reply_unref(WebKitScriptMessageReply* reply) {
  static const auto forward = real<void (*)(WebKitScriptMessageReply*)>("webkit_script_message_reply_unref");
  if (!on_main_thread()) ++g_reply_releases_off_main;
  forward(reply);
}

extern "C" void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  static const auto forward =
      real<void (*)(WebKitScriptMessageReply*, JSCValue*)>("webkit_script_message_reply_return_value");
  if (!on_main_thread()) ++g_reply_values_off_main;
  {
    std::lock_guard lock(g_contexts_mutex);
    const auto it = g_message_contexts.find(reply);
    if (it == g_message_contexts.end() || it->second != jsc_value_get_context(value))
      ++g_reply_values_in_another_context;
    if (it != g_message_contexts.end()) g_message_contexts.erase(it);
  }
  forward(reply, value);
}

extern "C" void webkit_web_view_evaluate_javascript(WebKitWebView* view, const char* script, gssize length,
                                                    const char* world, const char* source_uri,
                                                    GCancellable* cancellable, GAsyncReadyCallback callback,
                                                    gpointer data) {
  static const auto forward =
      real<void (*)(WebKitWebView*, const char*, gssize, const char*, const char*, GCancellable*,
                    GAsyncReadyCallback, gpointer)>("webkit_web_view_evaluate_javascript");
  if (!on_main_thread()) ++g_page_scripts_off_main;
  forward(view, script, length, world, source_uri, cancellable, callback, data);
}

// Every release of a GObject in the process passes here; those of the
// engine's objects are counted: off the main thread from anyone, and the last
// reference of a JavaScript context from this executable's own code. Its
// callers in the libraries bind here too, so it stays cheap for them.
extern "C" void g_object_unref(gpointer object) {
  static const auto forward = real<void (*)(gpointer)>("g_object_unref");
  if (object && (JSC_IS_CONTEXT(object) || JSC_IS_VALUE(object))) {
    if (!on_main_thread()) ++g_engine_releases_off_main;
    if (JSC_IS_CONTEXT(object) && g_atomic_int_get(&G_OBJECT(object)->ref_count) == 1 &&
        from_this_executable(__builtin_return_address(0)))
      ++g_contexts_released_last_by_us;
  }
  forward(object);
}

namespace pellux::shell::gtk {
namespace {

using nlohmann::json;
using pellux::testing::run_main_loop_until;

// Runs before the port's handler and lets it run: which context each message
// came in.
gboolean record_message_context(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer) {
  std::lock_guard lock(g_contexts_mutex);
  g_message_contexts[reply] = jsc_value_get_context(value);
  return FALSE;
}

// Message dialogs are held until the test answers them; the file picker
// drops its call without answering, as a platform that forgets one would,
// and the save picker throws, as one out of memory would.
class HoldingPlatform final : public Platform {
 public:
  void show_open_dialog(OpenDialogOptions, Responder) override {}
  void show_save_dialog(SaveDialogOptions, Responder) override { throw std::bad_alloc(); }
  void show_message_dialog(MessageDialogOptions, Responder responder) override {
    held.push_back(std::move(responder));
  }
  void request_close() override {}
  void destroy_window() override {}
  Status<> open_external(const std::string&) override { return ok_unit; }
  void deliver_event(const std::string&, const json&) override {}

  std::vector<Responder> held;
};

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_once, new std::function<void()>(std::move(fn)), &drop);
}

// A worker that posts an answer waits until the main thread has run it and
// dropped it: whatever the worker's closures still hold is then released
// last, on the worker, every time.
class WorkerDropsLastHost final : public PortHost {
 public:
  WorkerDropsLastHost(Bridge& bridge, WebKitWebView*& view) : bridge_(bridge), view_(view) {}

  void post(std::function<void()> fn) override {
    if (on_main_thread()) return post_to_main(std::move(fn));
    struct Done {
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
    };
    auto done = std::make_shared<Done>();
    post_to_main([fn = std::move(fn), done]() mutable {
      fn();
      fn = nullptr;
      std::lock_guard lock(done->mutex);
      done->done = true;
      done->cv.notify_all();
    });
    std::unique_lock lock(done->mutex);
    done->cv.wait_for(lock, std::chrono::seconds(60), [&] { return done->done; });
  }
  Bridge* bridge() const override {
    if (out_of_memory) throw std::bad_alloc();
    return closing ? nullptr : &bridge_;
  }
  WebKitWebView* view() const override { return view_; }
  const std::string& window_label() const override { return label_; }

  // The window is going: its bridge is gone.
  bool closing = false;
  // Asked for its bridge, the window finds no memory left.
  bool out_of_memory = false;

 private:
  Bridge& bridge_;
  WebKitWebView*& view_;
  const std::string label_ = "main";
};

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  static constexpr char kPage[] = "<!doctype html><title>port</title>";
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

// One call through the page's bridge, settled as {ok} or {error}.
std::string call_in_page(const std::string& cmd, const std::string& args = "{}") {
  return "window.__PELLUX__.invoke(" + json(cmd).dump() + ", " + args +
         ").then((ok) => ({ok}), (error) => ({error}))";
}

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_main_thread = std::this_thread::get_id();
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    commands_.add("echo", [](const Call& call) -> CommandResult { return call.args; });
    auto parsed = parse_manifest(embedded_manifest_text());
    ASSERT_TRUE(parsed.ok());
    manifest_ = std::move(parsed.value());
    bridge_ = std::make_unique<Bridge>(BridgeServices{manifest_, state_, app_, commands_, platform_});
    host_ = std::make_unique<WorkerDropsLastHost>(*bridge_, view_);

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "pellux", &serve_page, nullptr, nullptr);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string bridge_source(bridge_script());
    WebKitUserScript* script =
        webkit_user_script_new(bridge_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    g_signal_connect(manager, "script-message-with-reply-received::pellux",
                     G_CALLBACK(record_message_context), nullptr);
    connect_bridge_port(manager, *host_);
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    g_object_unref(context);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);

    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                     }),
                     &loaded_);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                       *static_cast<bool*>(data) = true;
                     }),
                     &page_gone_);
    load_page();
  }

  void load_page(const char* uri = "pellux://localhost/index.html") {
    loaded_ = false;
    webkit_web_view_load_uri(view_, uri);
    ASSERT_TRUE(run_main_loop_until([this] { return loaded_; }, std::chrono::seconds(60)))
        << "page not loaded";
  }

  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
  }

  // Runs `body` as an async function in the page and answers what it returns.
  std::string run_in_page(const std::string& body) {
    struct Outcome {
      bool done = false;
      std::string text;
    } outcome;
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Outcome*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value) {
            char* text = jsc_value_to_string(value);
            out->text = text ? text : "";
            g_free(text);
            g_object_unref(value);
          } else {
            out->text = std::string("script failed: ") + (error ? error->message : "?");
            if (error) g_error_free(error);
          }
          out->done = true;
        },
        &outcome);
    EXPECT_TRUE(run_main_loop_until([&] { return outcome.done; }, std::chrono::seconds(120)));
    return outcome.text;
  }

  json run_in_page_json(const std::string& body) {
    const std::string text = run_in_page(body);
    json parsed = json::parse(text, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << text;
    return parsed;
  }

  // The page's table of calls still waiting for their answer.
  int pending_calls() { return std::stoi(run_in_page("return String(window.__PELLUX__.pendingCalls());")); }

  Manifest manifest_;
  CommandTable commands_;
  AppState state_;
  testing::RecordingApp app_;
  HoldingPlatform platform_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<WorkerDropsLastHost> host_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool loaded_ = false;
  bool page_gone_ = false;
};

TEST_F(PortTest, EveryCallIsAnsweredOnTheMainThread) {
  constexpr int kCalls = 64;
  const json answers = run_in_page_json(
      "const post = (m) => window.webkit.messageHandlers.pellux.postMessage(m)"
      "  .then(() => ({error: 'no refusal'}), (e) => ({error: String(e && e.message)}));"
      "const calls = [];"
      "for (let i = 0; i < " +
      std::to_string(kCalls) + "; i++) calls.push(" + call_in_page("echo", "{i}") +
      ");"
      "calls.push(" +
      call_in_page("no_such_command") +
      ");"
      "calls.push(" +
      call_in_page("plugin:window|set_title", "{value: 'Owned'}") +
      ");"
      "calls.push(" +
      call_in_page(
          "echo",
          "JSON.parse(String.raw`{\"__proto__\": {\"x\": 1}, \"s\": \"\\u2028\\\"\\\\</script>\"}`)") +
      ");"
      "calls.push(post(42));"
      "calls.push(post('{\"cmd\": \"echo\"}'));"
      "return JSON.stringify(await Promise.all(calls));");
  ASSERT_TRUE(answers.is_array()) << answers;
  ASSERT_EQ(answers.size(), kCalls + 5u);
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(answers[i], (json{{"ok", {{"i", i}}}}));
  EXPECT_EQ(answers[kCalls], (json{{"error", "Command no_such_command not found"}}));
  EXPECT_EQ(answers[kCalls + 1],
            (json{{"error", refused_by_permissions_text("plugin:window|set_title", "main")}}));
  // Answers are data to the page, whatever their texts hold.
  EXPECT_EQ(answers[kCalls + 2], (json{{"ok", {{"__proto__", {{"x", 1}}}, {"s", "\u2028\"\\</script>"}}}}));
  // Messages that are no call of the bridge are refused at once, as such.
  EXPECT_EQ(answers[kCalls + 3], (json{{"error", "invalid call: expected a JSON text"}}));
  EXPECT_EQ(answers[kCalls + 4], (json{{"error", "invalid call: expected {id, cmd, args}"}}));
  EXPECT_EQ(pending_calls(), 0);

  EXPECT_EQ(g_page_scripts_off_main.load(), 0);
  EXPECT_EQ(g_reply_releases_off_main.load(), 0);
  EXPECT_EQ(g_reply_values_off_main.load(), 0);
  EXPECT_EQ(g_reply_values_in_another_context.load(), 0);
  EXPECT_EQ(g_engine_releases_off_main.load(), 0);
  EXPECT_EQ(g_contexts_released_last_by_us.load(), 0);
}

// Calls the port cannot take are refused within their handler, as is one
// whose way throws, and the page's invoke rejects with the reason; the
// window goes on.
TEST_F(PortTest, ACallThePortRefusesRejectsAndTheWindowGoesOn) {
  const json answers = run_in_page_json(
      "const post = (m) => window.webkit.messageHandlers.pellux.postMessage(m)"
      "  .then(() => ({error: 'no refusal'}), (e) => ({error: String(e && e.message)}));"
      "const empties = Array.from({length: 200000}, () => []);"
      "return JSON.stringify([await post('{\"id\": 7, \"cmd\": \"echo\", \"args\": {}}'),"
      "  await " +
      call_in_page("echo", "{empties}") + ", await " + call_in_page("plugin:dialog|save") + ", await " +
      call_in_page("echo", "{i: 1}") + "]);");
  ASSERT_TRUE(answers.is_array()) << answers;
  ASSERT_EQ(answers.size(), 4u) << answers;
  EXPECT_EQ(answers[0], (json{{"error", "invalid call: expected {id, cmd, args}"}}));
  const std::string costly = answers[1].value("error", "");
  EXPECT_EQ(costly.rfind("invalid call: the message would take too much memory (", 0), 0u) << answers[1];
  EXPECT_EQ(answers[2], (json{{"error", "std::bad_alloc"}}));
  EXPECT_EQ(answers[3], (json{{"ok", {{"i", 1}}}}));
  EXPECT_FALSE(page_gone_);
  EXPECT_EQ(pending_calls(), 0);
}

TEST_F(PortTest, AnInvokeWhileTheWindowIsClosingRejects) {
  host_->closing = true;
  const json answer =
      run_in_page_json("return JSON.stringify(await " + call_in_page("echo", "{i: 1}") + ");");
  EXPECT_EQ(answer, (json{{"error", "the window is closing"}}));
  EXPECT_EQ(pending_calls(), 0);
}

// Thrown before the call is taken, it is answered through the message's
// reply: out of the signal handler it would end the window.
TEST_F(PortTest, AFailureBeforeTheCallIsTakenRejectsAndTheWindowGoesOn) {
  host_->out_of_memory = true;
  const json refused =
      run_in_page_json("return JSON.stringify(await " + call_in_page("echo", "{i: 1}") + ");");
  host_->out_of_memory = false;
  EXPECT_EQ(refused, (json{{"error", "std::bad_alloc"}}));
  const json answered =
      run_in_page_json("return JSON.stringify(await " + call_in_page("echo", "{i: 2}") + ");");
  EXPECT_EQ(answered.contains("ok"), true) << answered;
  EXPECT_EQ(pending_calls(), 0);
}

TEST_F(PortTest, ACallThatEndsWithoutAnAnswerIsRejected) {
  const json answer = run_in_page_json("return JSON.stringify(await " +
                                       call_in_page("plugin:dialog|open", "{title: 'Pick'}") + ");");
  EXPECT_EQ(answer, (json{{"error", "the call ended without an answer"}}));
  EXPECT_EQ(pending_calls(), 0);
}

TEST_F(PortTest, AnAnswerForAPageSinceReplacedSettlesNothingInTheNewOne) {
  const std::string held_call = call_in_page("plugin:dialog|message", "{message: 'Hold on'}");
  EXPECT_EQ(run_in_page("window.held = " + held_call + "; return 'sent';"), "sent");
  ASSERT_TRUE(run_main_loop_until([this] { return platform_.held.size() == 1; }, std::chrono::seconds(60)));
  load_page();
  EXPECT_EQ(run_in_page("window.held = " + held_call + "; return 'sent';"), "sent");
  ASSERT_TRUE(run_main_loop_until([this] { return platform_.held.size() == 2; }, std::chrono::seconds(60)));

  platform_.held[0].resolve("for the page before");
  platform_.held[1].resolve("for this page");
  platform_.held.clear();
  EXPECT_EQ(run_in_page_json("return JSON.stringify(await window.held);"), (json{{"ok", "for this page"}}));
  EXPECT_EQ(pending_calls(), 0);
}

TEST_F(PortTest, AnAnswerReachesNoPageOfAnotherOrigin) {
  EXPECT_EQ(run_in_page("window.held = " + call_in_page("plugin:dialog|message", "{message: 'Hold on'}") +
                        "; return 'sent';"),
            "sent");
  ASSERT_TRUE(run_main_loop_until([this] { return platform_.held.size() == 1; }, std::chrono::seconds(60)));
  load_page("about:blank");
  // A page that reads every text the bridge parses.
  run_in_page(
      "window.seen = []; const parse = JSON.parse;"
      "JSON.parse = (text) => { window.seen.push(text); return parse(text); }; return '';");
  platform_.held[0].resolve("secret");
  platform_.held.clear();
  // Posted after the answer, so run after it.
  bool answered = false;
  host_->post([&] { answered = true; });
  ASSERT_TRUE(run_main_loop_until([&] { return answered; }, std::chrono::seconds(60)));
  EXPECT_EQ(run_in_page("return JSON.stringify(window.seen);"), "[]");
}

// WebKit makes the values of script messages in one context of its own, which
// it drops after 10 s without use: a call held longer than that, then a burst.
TEST_F(PortTest, ACallAnsweredAfterTheEngineLetItsContextGoAndABurstAreAllAnswered) {
  constexpr int kBurst = 300;
  EXPECT_EQ(run_in_page("window.held = " + call_in_page("plugin:dialog|message", "{message: 'Hold on'}") +
                        "; return 'sent';"),
            "sent");
  ASSERT_TRUE(run_main_loop_until([this] { return platform_.held.size() == 1; }, std::chrono::seconds(60)));
  run_main_loop_until([] { return false; }, std::chrono::seconds(15));
  platform_.held[0].resolve("Ok");
  platform_.held.clear();

  const json answers = run_in_page_json(
      "const first = await window.held;"
      "const burst = await Promise.all(Array.from({length: " +
      std::to_string(kBurst) + "}, (_, i) => " + call_in_page("echo", "{i}") +
      "));"
      "return JSON.stringify({first, burst});");
  EXPECT_EQ(answers["first"], (json{{"ok", "Ok"}}));
  ASSERT_TRUE(answers["burst"].is_array()) << answers;
  ASSERT_EQ(answers["burst"].size(), static_cast<size_t>(kBurst));
  for (int i = 0; i < kBurst; ++i) EXPECT_EQ(answers["burst"][i], (json{{"ok", {{"i", i}}}}));
  EXPECT_FALSE(page_gone_);
  EXPECT_EQ(run_in_page("return document.title;"), "port");

  EXPECT_EQ(g_contexts_released_last_by_us.load(), 0);
  EXPECT_EQ(g_engine_releases_off_main.load(), 0);
  EXPECT_EQ(g_page_scripts_off_main.load(), 0);
}

}  // namespace
}  // namespace pellux::shell::gtk
