/*
 * Tests the bridge between a page and the native side. A fake platform records each dialog,
 * window, opener and event call as a string and answers dialogs at once. The fixture registers one
 * counting command, "probe", parses the embedded manifest, and makes each call through the bridge
 * wait on a promise. Free tests cover the origin, log-address and external-link checks and the
 * parsing of a raw message into {id, cmd, args}. Fixture tests check the order of refusals and
 * what reaches the platform: origin, then argument depth, then permissions, then lookup.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "shell/bridge.h"
#include "shell/origin.h"
#include "support/command_runner.h"
#include "util/json_depth.h"

namespace pellux::shell {
namespace {

using nlohmann::json;

// Records every call in order, so a test can compare the whole list and see that refused calls
// reached nothing.
class FakePlatform final : public Platform {
 public:
  // Keeps the last options so a test can check how dialog arguments were parsed, then resolves
  // with null.
  void show_open_dialog(OpenDialogOptions options, Responder responder) override {
    calls.push_back("open");
    last_open = options;
    responder.resolve(nullptr);
  }
  void show_save_dialog(SaveDialogOptions, Responder responder) override {
    calls.push_back("save");
    responder.resolve(nullptr);
  }
  // Answers with the cancel label when one is given, else the OK label, as if the user had
  // cancelled.
  void show_message_dialog(MessageDialogOptions options, Responder responder) override {
    calls.push_back("message");
    responder.resolve(options.cancel_label.value_or(options.ok_label));
  }
  void request_close() override { calls.push_back("close"); }
  void destroy_window() override { calls.push_back("destroy"); }
  Status<> open_external(const std::string& url) override {
    calls.push_back("open_external " + url);
    return ok_unit;
  }
  void deliver_event(const std::string& event, const json& payload) override {
    calls.push_back("event " + event + " " + payload.dump());
  }

  std::vector<std::string> calls;
  OpenDialogOptions last_open;
};

// A call's outcome: ok says which of the responder's two callbacks ran, and value is what it
// passed.
struct Answer {
  bool ok;
  json value;
};

class BridgeTest : public ::testing::Test {
 protected:
  // probe counts its runs, so a test can check that a refused call never reached the command
  // table.
  BridgeTest() {
    commands_.add("probe", [this](const Call&) -> CommandResult {
      ++probe_runs_;
      return json{{"ran", true}};
    });
    auto parsed = parse_manifest(embedded_manifest_text());
    EXPECT_TRUE(parsed.ok());
    manifest_ = std::move(parsed.value());
  }

  // One call, waited for (native commands answer from a worker thread).
  Answer call(const std::string& cmd, json args = json::object(),
              std::string_view page = "pellux://localhost/index.html", std::string_view window = "main") {
    // The promise is shared because both callbacks, resolve and reject, hold it, and only one of
    // them fires for a call.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    bridge_.handle(window, page, cmd, std::move(args),
                   Responder{[promise](json v) {
                               promise->set_value({true, std::move(v)});
                             },
                             [promise](json v) {
                               promise->set_value({false, std::move(v)});
                             }});
    // On a timeout the command's name is reported, so a test shows which call went unanswered.
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << cmd;
    return answered.get();
  }

  Manifest manifest_;
  CommandTable commands_;
  std::atomic<int> probe_runs_{0};
  AppState state_;
  testing::RecordingApp app_;
  FakePlatform platform_;
  // Declared last, so every member it is given is constructed before it; manifest_ is only filled
  // in the constructor body, after the bridge exists.
  Bridge bridge_{BridgeServices{manifest_, state_, app_, commands_, platform_}};
};

// Only the scheme pellux with the exact host localhost counts: a path, query or fragment may
// follow, but a port, a user part or a longer host does not.
TEST(AppOrigin, OnlyTheAppsOwnSchemeAndHost) {
  const std::pair<const char*, bool> cases[] = {
      {"pellux://localhost/index.html", true},
      {"pellux://localhost", true},
      {"pellux://localhost/", true},
      {"pellux://localhost?x=1", true},
      {"pellux://localhost#top", true},
      {"pellux://localhost.example.com/index.html", false},
      {"pellux://localhost:8080/index.html", false},
      {"pellux://user@localhost/index.html", false},
      {"pellux://other/index.html", false},
      {"http://localhost/index.html", false},
      {"https://pellux://localhost/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(is_app_origin(uri), expected) << uri;
}

// The app's own addresses keep their path and lose query and fragment. Other hierarchical
// addresses keep only scheme, host and port. Others keep only their scheme, and an empty address
// becomes "(unnamed)".
TEST(LoggableUri, KeepsNoPathOrQueryOfOtherAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"pellux://localhost/index.html?token=abc#x", "pellux://localhost/index.html"},
      {"https://example.com/activate/ABCD-EFGH?code=1", "https://example.com"},
      {"http://127.0.0.1:9", "http://127.0.0.1:9"},
      {"data:text/html,<p>secret</p>", "data:"},
      {"mailto:someone@example.com", "mailto:"},
      {"about:srcdoc", "about:"},
      {"", "(unnamed)"},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(loggable_uri(uri), expected) << uri;
}

// The scheme must be lowercase http, https, mailto or tel, and a web address needs a host after
// "://".
TEST(ExternalLinks, OnlyWebMailAndPhone) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/", true}, {"http://example.com/", true},
      {"mailto:a@b.c", true},         {"tel:+123", true},
      {"file:///etc/passwd", false},  {"javascript:alert(1)", false},
      {"pellux://localhost/", false}, {"https://", false},
      {"ftp://example.com/", false},  {"HTTPS://example.com", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(opens_externally(uri), expected) << uri;
}

// Example: nested(2, "x") is "[[x]]".
std::string nested(std::size_t levels, const std::string& inside = "") {
  return std::string(levels, '[') + inside + std::string(levels, ']');
}

// What a page's message may be: its cost is measured before anything of it
// is built, and only {id, cmd, args} with texts for id and cmd is a call.
TEST(TakeCall, OnlyACallWithinTheStateDocumentsBoundsIsTaken) {
  // 200,000 empty arrays in one list, about 600 KB of text; replacing the trailing comma with ']'
  // closes the list. Each "[]" costs little text but becomes a whole value, so the message is
  // refused on its memory estimate.
  std::string empties = "[";
  for (int i = 0; i < 200000; ++i) empties += "[],";
  empties.back() = ']';
  const std::string too_costly =
      R"({"id":"d.1","cmd":"save_download_state","args":{"state":)" + empties + "}}";
  // 255 arrays inside args is the deepest accepted; one more is refused with the depth message.
  const std::string deepest = R"({"id":"d.2","cmd":"echo","args":{"a":)" + nested(255) + "}}";
  const std::string too_deep = R"({"id":"d.3","cmd":"echo","args":{"a":)" + nested(256) + "}}";
  // A wrong type for id or cmd, a missing id, a non-object and non-JSON all get one message.
  const std::pair<std::string, std::string> refused[] = {
      {"not json", "invalid call: expected {id, cmd, args}"},
      {"[1, 2]", "invalid call: expected {id, cmd, args}"},
      {R"({"id": 7, "cmd": "echo", "args": {}})", "invalid call: expected {id, cmd, args}"},
      {R"({"id": "d.4", "cmd": 7})", "invalid call: expected {id, cmd, args}"},
      {R"({"cmd": "echo"})", "invalid call: expected {id, cmd, args}"},
      {too_deep, "invalid call: nested deeper than 256 levels"},
      {too_costly, "invalid call: the message would take too much memory (" +
                       std::to_string(too_costly.size()) + " bytes)"},
  };
  for (const auto& [text, why] : refused) {
    SCOPED_TRACE(text.substr(0, 60));
    const auto call = take_call(text);
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.error().message, why);
  }

  const auto taken = take_call(deepest);
  ASSERT_TRUE(taken.ok()) << taken.error().message;
  EXPECT_EQ(taken->id, "d.2");
  EXPECT_EQ(taken->cmd, "echo");
  EXPECT_EQ(taken->args.dump(), R"({"a":)" + nested(255) + "}");
  // A call without args is taken with an empty object as its args.
  const auto without_args = take_call(R"({"id": "d.5", "cmd": "echo"})");
  ASSERT_TRUE(without_args.ok());
  EXPECT_EQ(without_args->args, json::object());
  // A document of the page's shape, larger than the floor of the bound.
  std::string lists = R"({"id":"d.6","cmd":"save_download_state","args":{"state":{"downloads":[)";
  // Repeats a realistic download record until the text reaches 4 << 20 = 4,194,304 bytes, then
  // swaps the final comma for ']' and closes the objects.
  while (lists.size() < (std::size_t{4} << 20)) {
    lists +=
        R"({"videoId":"v-123456","filename":"clip.mp4","relativePath":"Project/clip.mp4",)"
        R"("rootName":"Project","folderId":null,"sizeBytes":"1234567","progress":42,"status":"paused"},)";
  }
  lists.back() = ']';
  lists += "}}}";
  EXPECT_TRUE(take_call(lists).ok());
}

TEST(TakeCall, AMessageLargerThanTheLargestStateFileIsRefusedUnread) {
  // Not JSON at all: only its size is looked at.
  const std::string text(kLargestJsonText + 1, ' ');
  const auto call = take_call(text);
  ASSERT_FALSE(call.ok());
  EXPECT_EQ(call.error().message,
            "invalid call: the message is too large (" + std::to_string(text.size()) + " bytes)");
}

TEST_F(BridgeTest, AnotherOriginCanCallNothing) {
  // Four pages times four commands; even an unknown command gets the origin refusal, not "not
  // found", so the origin is checked before lookup.
  for (const char* page : {"https://example.com/", "pellux://evil/index.html", "about:blank", ""}) {
    for (const char* cmd : {"probe", "plugin:app|version", "plugin:window|destroy", "no_such_command"}) {
      const Answer answer = call(cmd, json::object(), page);
      EXPECT_FALSE(answer.ok) << page << " " << cmd;
      EXPECT_EQ(answer.value, refused_by_origin_text(cmd));
    }
  }
  EXPECT_EQ(probe_runs_, 0);
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(BridgeTest, NativeCommandsGoToTheCommandTable) {
  const Answer ran = call("probe");
  EXPECT_TRUE(ran.ok);
  EXPECT_EQ(ran.value, (json{{"ran", true}}));
  EXPECT_EQ(probe_runs_, 1);
  for (const char* name : {"Probe", "probe ", "plugin_probe"}) {
    const Answer missing = call(name);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "Command " + std::string(name) + " not found");
  }
}

// Copying or writing such arguments recursed once per level and overflowed the
// stack; they are refused before any command or plugin sees them.
TEST_F(BridgeTest, DeeplyNestedArgumentsAreRefused) {
  // The arguments are 100,000 levels deep; the same refusal comes for a native command and for a
  // plugin one.
  for (const char* cmd : {"probe", "plugin:event|listen"}) {
    SCOPED_TRACE(cmd);
    json deep = json::parse(R"({"state":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}");
    const Answer answer = call(cmd, std::move(deep));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "invalid call: nested deeper than 256 levels");
  }
  EXPECT_EQ(probe_runs_, 0);
  EXPECT_TRUE(platform_.calls.empty());
  // A refused call leaves the bridge working for the next one.
  EXPECT_TRUE(call("probe").ok);
}

TEST_F(BridgeTest, RefusedPluginCallsDoNothing) {
  // None of these is granted to the main window, so each is refused with a text naming the command
  // and the window.
  for (const char* cmd : {"plugin:window|set_title", "plugin:dialog|ask", "plugin:dialog|confirm",
                          "plugin:shell|execute", "plugin:fs|remove"}) {
    const Answer answer = call(cmd, json{{"message", "m"}, {"value", "t"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, refused_by_permissions_text(cmd, "main"));
  }
  // Granted commands are refused to any other window.
  EXPECT_EQ(call("plugin:window|destroy", json::object(), "pellux://localhost/index.html", "second").value,
            refused_by_permissions_text("plugin:window|destroy", "second"));
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(BridgeTest, GrantedCommandsTheShellDoesNotProvideAreNotFound) {
  // Permission passes, but the shell has no handler, so lookup answers as for an unknown native
  // command.
  for (const char* cmd : {"plugin:tray|new", "plugin:fs|read", "plugin:menu|popup"}) {
    const Answer answer = call(cmd);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Command " + std::string(cmd) + " not found");
  }
}

TEST_F(BridgeTest, AppCommandsAnswerTheIdentity) {
  EXPECT_EQ(call("plugin:app|name").value, "Pellux");
  EXPECT_EQ(call("plugin:app|version").value, "1.0.3");
  EXPECT_EQ(call("plugin:app|identifier").value, manifest_.identifier);
}

// Expected trace: the page emit of download-progress is delivered, "other" is not because nothing
// listens, the page's own emit delivers payload 1, emit_to "main" delivers null, and emit_to
// "other" does not. After unlisten, the last emit is dropped, leaving three events.
TEST_F(BridgeTest, EventsReachThePageOnlyWhileItListens) {
  const Answer listened = call("plugin:event|listen", json{{"event", "download-progress"}});
  ASSERT_TRUE(listened.ok);
  ASSERT_TRUE(listened.value.is_number_unsigned());
  bridge_.emit_to_page("download-progress", json{{"progress", 50}});
  bridge_.emit_to_page("other", json{{"x", 1}});
  EXPECT_TRUE(call("plugin:event|emit", json{{"event", "download-progress"}, {"payload", 1}}).ok);
  EXPECT_TRUE(call("plugin:event|emit_to", json{{"target", "main"}, {"event", "download-progress"}}).ok);
  EXPECT_TRUE(call("plugin:event|emit_to", json{{"target", "other"}, {"event", "download-progress"}}).ok);
  EXPECT_TRUE(
      call("plugin:event|unlisten", json{{"event", "download-progress"}, {"eventId", listened.value}}).ok);
  bridge_.emit_to_page("download-progress", json{{"progress", 60}});
  EXPECT_EQ(platform_.calls,
            (std::vector<std::string>{"event download-progress {\"progress\":50}",
                                      "event download-progress 1", "event download-progress null"}));
}

TEST_F(BridgeTest, EventArgumentsAreChecked) {
  const Answer answer = call("plugin:event|listen", json::object());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value,
            "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing "
            "required key "
            "event");
}

// Holding a close request also delivers the close-requested event to the page, as the recorded
// call shows.
TEST_F(BridgeTest, CloseRequestsAreHeldOnlyWhileThePageListens) {
  EXPECT_FALSE(bridge_.hold_close_request());
  const Answer listened = call("plugin:event|listen", json{{"event", kCloseRequestedEvent}});
  EXPECT_TRUE(bridge_.hold_close_request());
  EXPECT_EQ(platform_.calls, (std::vector<std::string>{"event pellux://close-requested null"}));
  // A reloaded or crashed page no longer holds the window.
  bridge_.page_replaced();
  EXPECT_FALSE(bridge_.hold_close_request());
  call("plugin:event|listen", json{{"event", kCloseRequestedEvent}});
  // This assumes listener ids count up by one, so the new listener's id is the old one plus 1;
  // removing it leaves nothing listening.
  call("plugin:event|unlisten",
       json{{"event", kCloseRequestedEvent}, {"eventId", listened.value.get<std::uint64_t>() + 1}});
  EXPECT_FALSE(bridge_.hold_close_request());
}

TEST_F(BridgeTest, WindowCommandsAnswerAndAct) {
  EXPECT_TRUE(call("plugin:window|close").ok);
  EXPECT_TRUE(call("plugin:window|destroy").ok);
  EXPECT_EQ(platform_.calls, (std::vector<std::string>{"close", "destroy"}));
}

// A file address, a bare path and a script address are refused before the platform, so only the
// https address is recorded.
TEST_F(BridgeTest, TheOpenerOpensOnlyWebMailAndPhoneAddresses) {
  EXPECT_TRUE(call("plugin:shell|open", json{{"path", "https://example.com/activate"}}).ok);
  for (const char* path : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)"}) {
    const Answer refused = call("plugin:shell|open", json{{"path", path}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Not allowed to open path " + std::string(path));
  }
  EXPECT_EQ(platform_.calls, (std::vector<std::string>{"open_external https://example.com/activate"}));
}

TEST_F(BridgeTest, DialogsTakeTheirArgumentsByKind) {
  // The fake answers with the cancel label, so "Keep running" shows the labels were parsed from
  // the call.
  EXPECT_EQ(call("plugin:dialog|message", json{{"message", "Sure?"},
                                               {"okLabel", "Close and resume later"},
                                               {"cancelLabel", "Keep running"},
                                               {"kind", "warning"}})
                .value,
            "Keep running");
  const Answer bad = call("plugin:dialog|message", json{{"message", 5}});
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.value.get<std::string>().starts_with(
      "invalid args `message` for command `plugin:dialog|message`: "));
  EXPECT_TRUE(call("plugin:dialog|open",
                   json{{"directory", true},
                        {"filters", json::array({json{{"name", "Video"}, {"extensions", {"mp4", "mov"}}}})}})
                  .ok);
  EXPECT_TRUE(platform_.last_open.directory);
  ASSERT_EQ(platform_.last_open.filters.size(), 1u);
  EXPECT_EQ(platform_.last_open.filters[0].extensions, (std::vector<std::string>{"mp4", "mov"}));
  // The message call with a number for its text never reached the platform, so only two calls are
  // recorded.
  EXPECT_EQ(platform_.calls, (std::vector<std::string>{"message", "open"}));
}

}  // namespace
}  // namespace pellux::shell
