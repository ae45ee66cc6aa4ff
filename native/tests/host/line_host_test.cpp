#include "app/line_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "runtime/pool.h"
#include "support/command_runner.h"
#include "support/refused_thread_starts.h"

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

// Holds every thread of the pool with a job of its own, so that the next job
// needs a new thread; lets them go one at a time, or all when it goes.
class BusyPool {
 public:
  BusyPool() {
    for (std::size_t held = 1;; ++held) {
      runtime::pool().submit([this] {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return let_go_ > 0; });
        --let_go_;
        ++left_;
        changed_.notify_all();
      });
      std::unique_lock lock(mutex_);
      EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [&] { return started_ == held; }));
      if (held >= runtime::pool().thread_count()) break;
    }
  }
  // Waits until every held thread is out: they wake on this object's own
  // lock and condition.
  ~BusyPool() {
    std::unique_lock lock(mutex_);
    let_go_ += started_ - left_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return left_ == started_; });
  }
  BusyPool(const BusyPool&) = delete;
  BusyPool& operator=(const BusyPool&) = delete;

  void let_go(std::size_t threads) {
    std::lock_guard lock(mutex_);
    let_go_ += threads;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t started_ = 0;
  std::size_t let_go_ = 0;
  std::size_t left_ = 0;
};

// A call whose task could not be started is answered with the error; when
// its job runs after all, that second answer is dropped, and the host is
// idle once every call has been answered, as it must be for it to end.
TEST(LineHost, ACallAnsweredAgainByAJobThatRanAfterAllIsAnsweredOnceAndTheHostGoesIdle) {
  const CommandTable table = throwing_table();
  AppState state;
  testing::RecordingApp app;
  Output output;
  LineWriter out([&output](std::string_view line) { output.take(line); });
  // Left behind, not destroyed, should it never go idle.
  auto* host = new LineHost(table, state, app, out);
  {
    BusyPool busy;
    auto ran = std::make_shared<std::promise<void>>();
    {
      const testing::RefusedThreadStarts refused;
      host->handle(R"({"id":1,"cmd":"echo","args":{"n":1}})");
      // Waits behind the call's job, which no thread has taken yet.
      try {
        runtime::pool().submit([ran] { ran->set_value(); });
      } catch (const std::system_error&) {
        // Queued all the same.
      }
    }
    // One thread takes the call's job, and this after it.
    busy.let_go(1);
    ASSERT_EQ(ran->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }

  EXPECT_EQ(output.messages(),
            std::vector<json>{(json{{"id", 1}, {"error", "Resource temporarily unavailable"}})});
  auto idle = std::make_shared<std::promise<void>>();
  std::thread([host, idle] {
    host->wait_idle();
    idle->set_value();
  }).detach();
  ASSERT_EQ(idle->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the host never went idle";
  delete host;
}

}  // namespace
}  // namespace pellux
