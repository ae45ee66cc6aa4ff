#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/faulty_file_system.h"
#include "uploads/storage_fixture.h"

namespace pellux::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kChunk = 4 * 1024 * 1024;

// Chunks in flight share one HTTP client; a read of one chunk that is stuck
// (a USB disk, a network share) must not hold up the others.
TEST(SlowChunkRead, AStuckReadHoldsUpOnlyItsOwnChunk) {
  TempDir dir;
  const std::string slow_file = dir.write("slow.bin", std::string(kChunk, 's')).string();
  const std::string fast_file = dir.write("fast.bin", std::string(kChunk, 'f')).string();
  Storage storage;
  storage.start();
  CommandRunner runner{upload_table()};
  FaultyFileSystem files;
  runner.app().use_files(files);

  // The slow chunk's third read (after the probe of its last byte and its
  // first piece) sticks until the other chunk is through, or for 10 s.
  std::mutex mutex;
  std::condition_variable cv;
  int reads = 0;
  bool stuck = false, other_started = false, let_go = false, waited_it_out = false;
  files.on(FsOp::Read, [&] {
    std::unique_lock lock(mutex);
    if (other_started || ++reads < 3) return;
    stuck = true;
    cv.notify_all();
    waited_it_out = !cv.wait_for(lock, 10s, [&] { return let_go; });
  });

  auto slow =
      runner.start("upload_chunk_to_url", chunk_args("filePath", slow_file, 0, kChunk, storage.url("/ok")));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return stuck; }));
    other_started = true;
  }
  const Answer fast =
      runner.call("upload_chunk_to_url", chunk_args("filePath", fast_file, 0, kChunk, storage.url("/ok")));
  {
    std::lock_guard lock(mutex);
    let_go = true;
    cv.notify_all();
  }
  const Answer slowed = slow.get();

  EXPECT_TRUE(fast.ok) << fast.value;
  EXPECT_TRUE(slowed.ok) << slowed.value;
  EXPECT_FALSE(waited_it_out) << "the other chunk waited for the stuck read";
  const auto puts = storage.puts();
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].body, std::string(kChunk, 'f'));
  EXPECT_EQ(puts[1].body, std::string(kChunk, 's'));
}

}  // namespace
}  // namespace pellux::testing
