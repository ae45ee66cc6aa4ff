#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/pool.h"
#include "runtime/task.h"
#include "support/refused_thread_starts.h"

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

// A thread the system would not start is not counted: the pool's cap keeps
// its room for a thread that can.
TEST(Runtime, AThreadThatCouldNotStartIsNotCounted) {
  // Left behind, not destroyed, should a thread be counted that never ends.
  auto* pool = new ThreadPool(2);
  std::promise<void> first, held, third;
  {
    const testing::RefusedThreadStarts refused;
    EXPECT_THROW(pool->submit([&] { first.set_value(); }), std::system_error);
    EXPECT_EQ(pool->thread_count(), 0u);
  }
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // One thread starts, runs the queued job and is then held.
  pool->submit([&, gate] {
    gate.wait();
    held.set_value();
  });
  EXPECT_EQ(first.get_future().wait_for(60s), std::future_status::ready);
  // The second thread the cap allows runs this meanwhile.
  pool->submit([&] { third.set_value(); });
  EXPECT_EQ(third.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(pool->thread_count(), 2u);
  release.set_value();
  EXPECT_EQ(held.get_future().wait_for(60s), std::future_status::ready);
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

// A value whose hand-over out of the task lets the test act at that moment:
// the task has returned, and an abort lands before anyone has the value.
struct HandedOver {
  int number;
  std::function<void()> on_first_move;
  HandedOver(int n, std::function<void()> hook) : number(n), on_first_move(std::move(hook)) {}
  HandedOver(HandedOver&& other) noexcept
      : number(other.number), on_first_move(std::move(other.on_first_move)) {
    if (on_first_move) std::exchange(on_first_move, nullptr)();
  }
  HandedOver& operator=(HandedOver&&) = default;
};

TEST(Runtime, AbortThatLandsAfterTheTaskReturnedKeepsTheValue) {
  std::promise<void> moving;
  std::promise<void> aborted;
  std::shared_future<void> abort_done = aborted.get_future().share();
  auto task = spawn([&] {
    return HandedOver(9, [&] {
      moving.set_value();
      abort_done.wait();
    });
  });
  moving.get_future().wait();
  task.abort();
  aborted.set_value();
  const auto value = task.join();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->number, 9);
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
