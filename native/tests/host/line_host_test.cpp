#include "app/line_host.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <stdexcept>

#include "support/command_runner.h"

namespace pellux {
namespace {

// What the host writes, one message per line; a line holding `refused` fails
// to go out, as a write of an answer that needs more memory than there is.
class Output {
 public:
  explicit Output(std::string refused = {}) : refused_(std::move(refused)) {}
  void take(std::string_view line) {
    if (!refused_.empty() && line.find(refused_) != std::string_view::npos) throw std::bad_alloc();
    ASSERT_EQ(line.back(), '\n');
    std::lock_guard lock(mutex_);
    messages_.push_back(json::parse(line));
  }
  std::vector<json> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::string refused_;
  std::mutex mutex_;
  std::vector<json> messages_;
};

CommandTable throwing_table() {
  CommandTable table;
  table.add("echo", [](const Call& call) -> CommandResult { return call.args; });
  table.add("throws", [](const Call&) -> CommandResult { throw std::runtime_error("boom"); });
  table.add("throws_no_text", [](const Call&) -> CommandResult { throw 42; });
  table.add_in_order(
      "unqueued", [](const Call&) -> CommandResult { return json(nullptr); },
      [](AppState&) -> runtime::SerialQueue& { throw std::bad_alloc(); });
  return table;
}

// Each call is answered exactly once, with an error wherever something was
// thrown on its way, and the calls after it are answered as ever.
TEST(LineHost, WhateverIsThrownOnACallsWayAnswersAnErrorAndTheHostGoesOn) {
  const CommandTable table = throwing_table();
  AppState state;
  testing::RecordingApp app;
  Output output("unwritable answer");
  LineWriter out([&output](std::string_view line) { output.take(line); });
  LineHost host(table, state, app, out);
  const char* lines[] = {
      R"({"id":1,"cmd":"throws"})",   R"({"id":2,"cmd":"throws_no_text"})",
      R"({"id":3,"cmd":"unqueued"})", R"({"id":4,"cmd":"echo","args":{"text":"unwritable answer"}})",
      R"({"id":5,"cmd":"nope"})",     R"({"id":6,"cmd":"echo","args":{"text":"fine"}})",
  };
  for (const char* line : lines) host.handle(line);
  host.wait_idle();

  std::map<int, std::vector<json>> answers;
  for (const json& message : output.messages()) answers[message.at("id").get<int>()].push_back(message);
  const std::map<int, json> expected = {
      {1, json{{"id", 1}, {"error", "boom"}}},
      {2, json{{"id", 2}, {"error", kUnexpectedFailureText}}},
      {3, json{{"id", 3}, {"error", "std::bad_alloc"}}},
      {4, json{{"id", 4}, {"error", "std::bad_alloc"}}},
      {5, json{{"id", 5}, {"error", "Command nope not found"}}},
      {6, json{{"id", 6}, {"ok", {{"text", "fine"}}}}},
  };
  ASSERT_EQ(answers.size(), expected.size());
  for (const auto& [id, answer] : expected) {
    SCOPED_TRACE(id);
    ASSERT_EQ(answers[id].size(), 1u);
    EXPECT_EQ(answers[id][0], answer);
  }
}

}  // namespace
}  // namespace pellux
