#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "runtime/task.h"

namespace pellux::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, JoinYieldsTheValue) {
  auto task = spawn([] { return 42; });
  EXPECT_EQ(task.join(), 42);
}

TEST(Runtime, BlockedTasksDoNotStarveANewOne) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::vector<TaskHandle<int>> blocked;
  for (int i = 0; i < 64; ++i) {
    blocked.push_back(spawn([gate] {
      gate.wait();
      return 0;
    }));
  }
  auto free_task = spawn([] { return 65; });
  // The 65th runs while 64 others still wait.
  EXPECT_EQ(free_task.join(), 65);
  for (auto& t : blocked) EXPECT_FALSE(t.is_finished());
  release.set_value();
  for (auto& t : blocked) EXPECT_EQ(t.join(), 0);
}

TEST(Runtime, AbortNeverWaitsAndJoinReportsIt) {
  std::atomic<bool> saw_cancel{false};
  std::promise<void> started;
  auto task = spawn([&] {
    started.set_value();
    while (!current_task_cancelled()) std::this_thread::sleep_for(1ms);
    saw_cancel = true;
    std::this_thread::sleep_for(100ms);  // still busy when abort() has long returned
    return 1;
  });
  started.get_future().wait();
  task.abort();
  // The task goes on for 100 ms after it sees the abort: returning before that
  // is what shows that abort() did not wait for it.
  EXPECT_FALSE(task.is_finished());
  EXPECT_EQ(task.join(), std::nullopt);
  EXPECT_TRUE(saw_cancel);
}

TEST(Runtime, AbortAfterFinishKeepsTheValue) {
  auto task = spawn([] { return 7; });
  EXPECT_EQ(task.join(), 7);
  task.abort();
  EXPECT_EQ(task.join(), 7);
}

TEST(Runtime, CancelCallbacksRunOnceAndCanBeRemoved) {
  auto token = std::make_shared<CancelToken>();
  int first = 0, second = 0;
  {
    CancelCallback keep(token, [&] { ++first; });
    CancelCallback dropped(token, [&] { ++second; });
  }
  CancelCallback kept(token, [&] { ++first; });
  token->cancel();
  token->cancel();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  // Registering on a cancelled token runs the callback at once.
  CancelCallback late(token, [&] { ++second; });
  EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace pellux::runtime
