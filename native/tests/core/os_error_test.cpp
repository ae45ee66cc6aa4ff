#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "util/os_error.h"

namespace pellux {
namespace {

TEST(OsError, IsTheSystemsTextAndTheNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(ECONNREFUSED), "Connection refused (os error 111)");
  EXPECT_EQ(os_error_text(4321), "Unknown error 4321 (os error 4321)");
}

// A number the system has no text for is written into a buffer; each thread
// gets its own text, never another's.
TEST(OsError, ThreadsAtOnceEachGetTheirOwnText) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      const int number = 10000 + t;
      const std::string expected =
          "Unknown error " + std::to_string(number) + " (os error " + std::to_string(number) + ")";
      for (int i = 0; i < 20000; ++i) {
        if (os_error_text(number) != expected) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace pellux
