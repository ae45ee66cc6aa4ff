/*
 * Stresses downloads against a ScriptServer that breaks connections. One test cuts a 2 MiB body at
 * fifty fixed points across repeated calls and checks the file ends byte-identical to the source.
 * The other races pauses against downloads still in set-up over 200 trials and checks that each
 * ends paused. Helpers hash a file with the sha256sum tool and sort failure texts by the words a
 * network failure shows.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>

#include "fixture.h"

namespace pellux::testing {
namespace {

using namespace std::chrono_literals;

// Returns the first 64 characters of sha256sum's output, the hex digest before the file name. It
// is empty when the pipe cannot be opened, which the 64-character check in the test rejects.
std::string sha256_of(const std::filesystem::path& path) {
  const std::string command = "sha256sum '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "";
  char digest[65] = {};
  const std::size_t n = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, n);
}

// A failure counts as a network one when its text contains any of these substrings.
bool network_class(const std::string& text) {
  for (const char* word : {"eof", "reset", "connection"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

using Reliability = DownloadFixture;

TEST_F(Reliability, DownloadCutAtFiftyRandomPointsEndsIdentical) {
  const std::string content = sample_content(2 << 20, 11);
  std::mt19937_64 random(20261216);
  std::vector<std::uint64_t> cuts;
  while (cuts.size() < 50) {
    // The fixed seed gives the same cuts every run. Each cut lies in 1 to size-1, and duplicates
    // are drawn again, so exactly 50 distinct cuts result.
    const std::uint64_t at = 1 + random() % (content.size() - 1);
    if (std::find(cuts.begin(), cuts.end(), at) == cuts.end()) cuts.push_back(at);
  }
  std::sort(cuts.begin(), cuts.end());
  std::atomic<int> served{0};
  ScriptServer server([&](const RawRequest& request, Connection& c) {
    std::uint64_t start = 0;
    // "bytes=" is six characters, so this parses the resume offset; stoull stops at the '-'.
    if (auto range = request.header("range")) start = std::stoull(range->substr(6));
    // The first cut past the offset limits this response. With cuts {900, 5000}, a request from 0
    // gets 900 bytes, and the resume from 900 gets 4100. Past the last cut, the whole rest is
    // served.
    const auto cut = std::upper_bound(cuts.begin(), cuts.end(), start);
    const int n = served++;
    if (cut == cuts.end()) return serve_content(content, request, c);
    serve_content(content, request, c, cut_after(*cut - start));
    // Every fifth response ends in a reset instead of a close.
    if (n % 5 == 4) c.reset();  // some cuts are resets rather than orderly closes
  });
  const auto source = dir.write("source.bin", content);
  const auto path = dir / "video.mp4";

  int failures = 0;
  Answer answer;
  // Each cut fails exactly one call, so at least 50 failures come before success; 200 calls bound
  // the loop.
  for (int call = 0; call < 200; ++call) {
    answer = download(server.url(), path);
    if (answer.ok) break;
    ++failures;
    EXPECT_TRUE(network_class(answer.value)) << answer.value;
    // After every failure the file on disk must be a prefix of the content.
    EXPECT_EQ(content.compare(0, file_size_or_zero(path), read_bytes(path)), 0) << "a cut left foreign bytes";
  }

  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value,
            (json{{"expectedSize", content.size()}, {"finalSize", content.size()}, {"status", "completed"}}));
  EXPECT_GE(failures, 50);
  EXPECT_EQ(sha256_of(path), sha256_of(source));
  EXPECT_EQ(sha256_of(path).size(), 64u);
  // Once complete, a further call finds the file whole.
  EXPECT_EQ(download(server.url(), path).value, (json{{"status", "completed"}}));
}

// Pauses racing downloads that are still being set up: whichever side comes
// second must see the other, so no pause is ever lost.
TEST_F(Reliability, PausesRacingStartingDownloadsAreNeverLost) {
  ScriptServer server(
      [](const RawRequest& r, Connection& c) { serve_content(std::string(1000, 'x'), r, c, stalling()); });
  std::mt19937 random(4242);
  int pause_all_in_setup = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const std::string id = "video-" + std::to_string(trial);
    // Odd trials pause all; trials 2, 6, 10 and so on first leave a stale mark; the rest pause the
    // id alone.
    const bool pause_all = trial % 2 == 1;
    // A mark left by an earlier pause, cleared by a start that races the
    // download's own look for it, and then a new pause: it must still win.
    const bool stale_mark = trial % 4 == 2;
    // Random set-up and pause delays shift which side of the race arrives first from trial to
    // trial.
    const auto setup_delay = std::chrono::microseconds(random() % 1000);
    const auto pause_delay = std::chrono::microseconds(random() % 1500);
    SCOPED_TRACE(::testing::Message()
                 << "trial " << trial
                 << (pause_all    ? " pause-all"
                     : stale_mark ? " start+pause"
                                  : " pause")
                 << " setup " << setup_delay.count() << "us pause " << pause_delay.count() << "us");
    // Leaves a mark from before the download starts, which the start below then clears.
    if (stale_mark) downloads::pause_download(runner.state(), id);
    // Set inside the set-up callback, so the test can tell whether set-up had begun when the pause
    // was sent.
    std::atomic<bool> prepared{false};
    downloads::DownloadArgs args{server.url(), (dir / id).string(), id, false};
    auto running = std::async(std::launch::async, [&] {
      return downloads::download_file_resumable(runner.state(), runner.app(), args, [&] {
        prepared = true;
        std::this_thread::sleep_for(setup_delay);
      });
    });
    std::this_thread::sleep_for(pause_delay);
    // Read before pausing, since a pause-all is only required to win over downloads whose set-up
    // had already begun.
    const bool setting_up = prepared.load();
    if (pause_all) {
      downloads::pause_all_downloads(runner.state());
    } else {
      if (stale_mark) downloads::start_download_transfer(runner.state(), id);
      downloads::pause_download(runner.state(), id);
    }

    // A pause of the id always wins; a pause-all wins over every download
    // whose set-up had begun before it.
    if (!pause_all || setting_up) {
      if (pause_all) ++pause_all_in_setup;
      // A download still running after five seconds means the pause was lost.
      if (running.wait_for(5s) != std::future_status::ready) {
        downloads::pause_all_downloads(runner.state());  // free the stalled download before failing
        running.wait();
        FAIL() << "pause lost";
      }
    } else {
      // The pause-all came before set-up, so it may have missed this download. Wait until it
      // registers or finishes, then pause all again.
      ASSERT_TRUE(
          eventually([&] { return registered(id) || running.wait_for(0s) == std::future_status::ready; }));
      downloads::pause_all_downloads(runner.state());
      ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    }
    const CommandResult result = running.get();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value(), (json{{"status", "paused"}}));
    EXPECT_FALSE(registered(id));
  }
  std::printf("pause-all trials that landed during set-up: %d of 100\n", pause_all_in_setup);
  // Every trial's download must have left the task table.
  EXPECT_TRUE(runner.state().download_tasks.with([](const auto& tasks) { return tasks.empty(); }));
}

}  // namespace
}  // namespace pellux::testing
