// The page's message port in a real web view: every reply is settled and
// released on the main thread, in the context of the message it answers,
// even when a worker's copy of the call's closures outlives the main thread's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "shell/gtk/port.h"
#include "support/command_runner.h"

namespace {

std::thread::id g_main_thread;
std::atomic<int> g_releases{0};
std::atomic<int> g_releases_off_main{0};
std::atomic<int> g_values{0};
std::atomic<int> g_values_off_main{0};
std::atomic<int> g_values_in_another_context{0};
std::mutex g_contexts_mutex;
std::map<WebKitScriptMessageReply*, JSCContext*> g_message_contexts;

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The engine's own functions, counted on their way through: the port's calls
// bind to these before the library's.
extern "C" void webkit_script_message_reply_unref(WebKitScriptMessageReply* reply) {
  static const auto forward = real<void (*)(WebKitScriptMessageReply*)>("webkit_script_message_reply_unref");
  ++g_releases;
  if (!on_main_thread()) ++g_releases_off_main;
  forward(reply);
}

extern "C" void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  static const auto forward =
      real<void (*)(WebKitScriptMessageReply*, JSCValue*)>("webkit_script_message_reply_return_value");
  ++g_values;
  if (!on_main_thread()) ++g_values_off_main;
  {
    std::lock_guard lock(g_contexts_mutex);
    const auto it = g_message_contexts.find(reply);
    if (it == g_message_contexts.end() || it->second != jsc_value_get_context(value))
      ++g_values_in_another_context;
    if (it != g_message_contexts.end()) g_message_contexts.erase(it);
  }
  forward(reply, value);
}

namespace pellux::shell::gtk {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Runs before the port's handler and lets it run: which context each message
// came in.
gboolean record_message_context(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer) {
  std::lock_guard lock(g_contexts_mutex);
  g_message_contexts[reply] = jsc_value_get_context(value);
  return FALSE;
}

class NoPlatform final : public Platform {
 public:
  void show_open_dialog(OpenDialogOptions, Responder responder) override { responder.resolve(nullptr); }
  void show_save_dialog(SaveDialogOptions, Responder responder) override { responder.resolve(nullptr); }
  void show_message_dialog(MessageDialogOptions, Responder responder) override { responder.resolve("Ok"); }
  void request_close() override {}
  void destroy_window() override {}
  Status<> open_external(const std::string&) override { return ok_unit; }
  void deliver_event(const std::string&, const json&) override {}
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
  Bridge* bridge() const override { return &bridge_; }
  WebKitWebView* view() const override { return view_; }
  const std::string& window_label() const override { return label_; }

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

// Iterates the main loop until `done` or the deadline; true when done.
template <typename Pred>
bool run_main_loop_until(Pred done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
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
    webkit_web_view_load_uri(view_, "pellux://localhost/index.html");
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

  Manifest manifest_;
  CommandTable commands_;
  AppState state_;
  testing::RecordingApp app_;
  NoPlatform platform_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<WorkerDropsLastHost> host_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool loaded_ = false;
};

TEST_F(PortTest, RepliesAreReleasedOnTheMainThreadInTheirMessagesContext) {
  constexpr int kCalls = 64;
  const std::string answers = run_in_page(
      "const post = (m) => window.webkit.messageHandlers.pellux.postMessage(m);"
      "const calls = [];"
      "for (let i = 0; i < " +
      std::to_string(kCalls) +
      "; i++) calls.push(post(JSON.stringify({cmd: 'echo', args: {i}})));"
      "calls.push(post(JSON.stringify({cmd: 'no_such_command'})));"
      "calls.push(post(42));"
      "return JSON.stringify(await Promise.all(calls));");
  const json parsed = json::parse(answers, nullptr, false);
  ASSERT_TRUE(parsed.is_array()) << answers;
  ASSERT_EQ(parsed.size(), kCalls + 2u);
  for (int i = 0; i < kCalls; ++i)
    EXPECT_EQ(json::parse(parsed[i].get<std::string>()), (json{{"ok", {{"i", i}}}}));
  EXPECT_EQ(json::parse(parsed[kCalls].get<std::string>()),
            (json{{"error", "Command no_such_command not found"}}));
  EXPECT_EQ(json::parse(parsed[kCalls + 1].get<std::string>()),
            (json{{"error", "invalid call: expected a JSON text"}}));

  // Every worker has let go of its closures by the time its answer is in,
  // but a last release may still be on its way to the main loop.
  run_main_loop_until([] { return g_releases.load() >= kCalls + 2; }, std::chrono::seconds(30));
  EXPECT_GE(g_releases.load(), kCalls + 2);
  EXPECT_EQ(g_releases_off_main.load(), 0);
  EXPECT_EQ(g_values.load(), kCalls + 2);
  EXPECT_EQ(g_values_off_main.load(), 0);
  EXPECT_EQ(g_values_in_another_context.load(), 0);
}

}  // namespace
}  // namespace pellux::shell::gtk
