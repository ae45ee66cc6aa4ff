/*
 * Tests command dispatch through a table of probe commands. It covers how arguments are read, with
 * the exact error texts, and a round trip of the largest u64. It also covers the order of keys in
 * results and exact name matching. Errors and exceptions from a body, from choosing a serial
 * queue, or from sending the answer must each settle the call with an error. Most tests go through
 * CommandRunner; the last calls dispatch_command directly with a responder whose success path
 * throws.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>

#include "core/args.h"
#include "core/command.h"
#include "support/command_runner.h"

namespace pellux {
namespace {

using testing::CommandRunner;

// A command that declares one argument of every kind and echoes what it took,
// building its result keys in descending order.
CommandTable probe_table() {
  CommandTable table;
  table.add("probe", [](const Call& call) -> CommandResult {
    Args args(call);
    auto path = args.text("path");
    auto name = args.optional_text("name");
    auto offset = args.u64("offset");
    auto limit = args.optional_u64("limit");
    auto flag = args.optional_bool("flag");
    auto state = args.any("state");
    // Every argument is read before this check, and error() answers the first failure in read
    // order, as the "first bad argument wins" case shows.
    if (auto failed = args.error()) return *failed;
    json out;
    out["zeta"] = 1;
    out["state"] = state;
    out["path"] = path;
    out["offset"] = offset;
    out["name"] = name ? json(*name) : json(nullptr);
    out["limit"] = limit ? json(*limit) : json(nullptr);
    out["flag"] = flag ? json(*flag) : json(nullptr);
    // An upper-case key, so that byte order puts it before every lower-case one.
    out["Alpha"] = 0;
    return out;
  });
  table.add("fails", [](const Call&) -> CommandResult { return make_error("Cannot do it: reason"); });
  table.add("throws", [](const Call&) -> CommandResult { throw std::runtime_error("boom"); });
  table.add("throws_no_text", [](const Call&) -> CommandResult { throw 42; });
  table.add("echo", [](const Call& call) -> CommandResult { return call.args; });
  // The body never runs badly here: the function that picks the serial queue throws,
  // std::bad_alloc in one command and an int with no text in the other.
  table.add_in_order(
      "unqueued", [](const Call&) -> CommandResult { return json(nullptr); },
      [](AppState&) -> runtime::SerialQueue& { throw std::bad_alloc(); });
  table.add_in_order(
      "unqueued_no_text", [](const Call&) -> CommandResult { return json(nullptr); },
      [](AppState&) -> runtime::SerialQueue& { throw 7; });
  return table;
}

// Exactly the three required keys; name, limit and flag are left absent, so they come back as
// null.
json base_args() { return json{{"path", "/a"}, {"offset", 5}, {"state", {{"k", 1}}}}; }

json with(json args, const std::string& key, json value) {
  args[key] = std::move(value);
  return args;
}

json without(json args, const std::string& key) {
  args.erase(key);
  return args;
}

const std::string kPrefix = "invalid args ";

struct ArgCase {
  const char* label;
  json args;
  std::string expected_error;  // empty: the call succeeds
};

TEST(Dispatch, ArgumentKinds) {
  const CommandTable table = probe_table();
  CommandRunner runner(table);
  // The NUL cases pass an explicit length, so the string keeps the NUL and the bytes after it. An
  // array as the arguments holds no keys, so the first required key is reported missing.
  const std::vector<ArgCase> cases = {
      {"all present", base_args(), ""},
      {"extra keys ignored", with(base_args(), "unknown", 1), ""},
      {"missing required text", without(base_args(), "path"),
       "invalid args `path` for command `probe`: command probe missing required key path"},
      {"required text null", with(base_args(), "path", nullptr),
       "invalid args `path` for command `probe`: invalid type: null, expected a string"},
      {"text given a number", with(base_args(), "path", 5),
       "invalid args `path` for command `probe`: invalid type: integer `5`, expected a string"},
      {"optional text null", with(base_args(), "name", nullptr), ""},
      {"text with a NUL byte", with(base_args(), "path", std::string("/a\0/etc/passwd", 14)),
       "invalid args `path` for command `probe`: invalid value: string \"/a\\u0000/etc/passwd\", expected a "
       "string without NUL bytes"},
      {"optional text with a NUL byte", with(base_args(), "name", std::string("x\0", 2)),
       "invalid args `name` for command `probe`: invalid value: string \"x\\u0000\", expected a string "
       "without "
       "NUL bytes"},
      {"optional text wrong kind", with(base_args(), "name", true),
       "invalid args `name` for command `probe`: invalid type: boolean `true`, expected a string"},
      {"unsigned -1", with(base_args(), "offset", -1),
       "invalid args `offset` for command `probe`: invalid value: integer `-1`, expected u64"},
      {"unsigned 1.5", with(base_args(), "offset", 1.5),
       "invalid args `offset` for command `probe`: invalid type: floating point `1.5`, expected u64"},
      {"unsigned missing", without(base_args(), "offset"),
       "invalid args `offset` for command `probe`: command probe missing required key offset"},
      {"optional unsigned null", with(base_args(), "limit", nullptr), ""},
      {"optional unsigned as text", with(base_args(), "limit", "7"),
       "invalid args `limit` for command `probe`: invalid type: string \"7\", expected u64"},
      {"optional bool as number", with(base_args(), "flag", 1),
       "invalid args `flag` for command `probe`: invalid type: integer `1`, expected a boolean"},
      {"any value null is taken", with(base_args(), "state", nullptr), ""},
      {"any value missing", without(base_args(), "state"),
       "invalid args `state` for command `probe`: command probe missing required key state"},
      {"first bad argument wins", with(with(base_args(), "path", 1), "offset", -1),
       "invalid args `path` for command `probe`: invalid type: integer `1`, expected a string"},
      {"arguments not an object", json::array(),
       "invalid args `path` for command `probe`: command probe missing required key path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto answer = runner.call("probe", c.args);
    if (c.expected_error.empty()) {
      EXPECT_TRUE(answer.ok) << answer.value.dump();
    } else {
      EXPECT_FALSE(answer.ok);
      // A rejection's value is the error text as a JSON string, compared in full.
      EXPECT_EQ(answer.value, json(c.expected_error));
    }
  }
}

TEST(Dispatch, LargestUnsignedIsAnIntegerBothWays) {
  const CommandTable table = probe_table();
  CommandRunner runner(table);
  // 18446744073709551615 is 2^64 − 1, the largest value a u64 holds; the parser keeps it as an
  // unsigned integer.
  const auto args = json::parse(R"({"path":"/a","offset":18446744073709551615,"state":null})");
  const auto answer = runner.call("probe", args);
  ASSERT_TRUE(answer.ok);
  // The dump must show the number as an integer, followed by the next key's comma, not as a
  // floating-point value.
  EXPECT_NE(answer.value.dump().find("\"offset\":18446744073709551615,"), std::string::npos);
  // One past the largest no longer fits and is read as a floating-point number.
  const auto too_big =
      runner.call("probe", json::parse(R"({"path":"/a","offset":18446744073709551616,"state":1})"));
  // 2^64 no longer fits an unsigned integer, so it parses as floating point, which u64 refuses.
  EXPECT_FALSE(too_big.ok);
}

TEST(Dispatch, ResultKeysComeOutInByteOrder) {
  const CommandTable table = probe_table();
  CommandRunner runner(table);
  const auto answer = runner.call("probe", base_args());
  ASSERT_TRUE(answer.ok);
  // Object keys come out sorted by byte, so "Alpha" (A is 0x41) precedes "flag", and "zeta",
  // though written first, comes last.
  EXPECT_EQ(
      answer.value.dump(),
      R"({"Alpha":0,"flag":null,"limit":null,"name":null,"offset":5,"path":"/a","state":{"k":1},"zeta":1})");
}

TEST(Dispatch, NamesMatchExactly) {
  const CommandTable table = probe_table();
  CommandRunner runner(table);
  // Case, surrounding spaces, prefixes, extensions and the empty name must all miss.
  for (const char* name : {"Probe", "probe ", " probe", "PROBE", "prob", "probes", ""}) {
    SCOPED_TRACE(name);
    const auto answer = runner.call(name, base_args());
    EXPECT_FALSE(answer.found);
    // A missing command answers with not found, and its message embeds the name exactly as given.
    EXPECT_EQ(answer.value, json("Command " + std::string(name) + " not found"));
  }
}

// Nothing thrown on a call's way ends the process: the call answers an error.
TEST(Dispatch, BodyErrorsAndExceptionsSettleTheCall) {
  const CommandTable table = probe_table();
  CommandRunner runner(table);
  // An Error from a body reaches the caller unchanged.
  EXPECT_EQ(runner.call("fails", json::object()).value, json("Cannot do it: reason"));
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {"throws", "boom"},
      {"throws_no_text", kUnexpectedFailureText},
      {"unqueued", "std::bad_alloc"},
      {"unqueued_no_text", kUnexpectedFailureText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto thrown = runner.call(c.command, json::object());
    EXPECT_FALSE(thrown.ok);
    EXPECT_EQ(thrown.value, json(c.error));
  }
  // After all those failures the same table still answers a normal call.
  EXPECT_TRUE(runner.call("echo", json::object()).ok);
}

// An answer that fails on its way out (serialising it, say) becomes an error.
TEST(Dispatch, AnAnswerThatThrowsAnswersItsError) {
  const CommandTable table = probe_table();
  AppState state;
  testing::RecordingApp app;
  std::promise<json> rejected;
  // Resolving throws, as serialising an answer might. Rejecting hands the value to the promise,
  // which the test then waits on.
  Responder responder{[](json) { throw std::runtime_error("the answer could not be serialised"); },
                      [&rejected](json value) { rejected.set_value(std::move(value)); }};
  // True because the command exists; the answer itself arrives through the responder.
  ASSERT_TRUE(dispatch_command(table, "echo", json{{"a", 1}}, state, app, responder));
  auto answer = rejected.get_future();
  // A bounded wait, so a call that is never answered fails the test instead of hanging it.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the call was never answered";
  // The exception's text from the failed resolve becomes the rejection's value.
  EXPECT_EQ(answer.get(), json("the answer could not be serialised"));
}

}  // namespace
}  // namespace pellux
