/*
 * Checks that run_on_startup_thread runs its work on another thread, joins that thread before
 * returning, and gives it a stack of at least kStartupStackSize.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "shell/startup.h"

namespace pellux::shell {
namespace {

TEST(StartupThread, RunsOnItsOwnThreadWithAnEightMebibyteStackAndIsJoined) {
  std::size_t stack = 0;
  std::thread::id ran_on;
  bool finished = false;
  auto ran = run_on_startup_thread([&] {
    pthread_attr_t attr;
    // Reads the running thread's own attributes, including the stack size it was created with.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    ran_on = std::this_thread::get_id();
    finished = true;
  });
  ASSERT_TRUE(ran.ok());
  EXPECT_TRUE(finished);  // joined before it returned
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(stack, kStartupStackSize);
}

}  // namespace
}  // namespace pellux::shell
