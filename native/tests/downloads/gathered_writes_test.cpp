#include <atomic>
#include <cerrno>

#include "downloads/worker.h"
#include "fixture.h"
#include "support/faulty_file_system.h"

namespace pellux::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kGather = downloads::kWriteGatherBytes;

class GatheredWrites : public DownloadFixture {
 protected:
  void SetUp() override { runner.app().use_files(files); }
  std::filesystem::path target() const { return dir / "video.bin"; }
  void set_pause_flag(const std::string& id) {
    runner.state().download_tasks.with([&](auto& tasks) { tasks.at(id).paused->store(true); });
  }

  FaultyFileSystem files;
};

// libcurl hands the body over 16 KiB at a time; written as they come, those
// pieces cost the kernel a write call each.
TEST_F(GatheredWrites, SmallPiecesReachTheDiskInLargeWrites) {
  const std::string content = sample_content(8 * kGather + 1000);
  ScriptServer server(serving(content, slow_pieces(16 * 1024, 0ms)));

  const Answer answer = download(server.url(), target());

  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(read_bytes(target()), content);
  // One write per gathered block, one for the tail, and at most one more per
  // progress event, since each event first puts what was gathered on disk.
  EXPECT_LE(static_cast<std::size_t>(files.calls(FsOp::Write)), 8u + 1u + progress_events().size());
}

// Every event tells what the file holds at that moment, never bytes still
// held back, and counts the bytes kept from before the resume.
TEST_F(GatheredWrites, EachEventCountsTheBytesOnDisk) {
  const std::string content = sample_content(2 * kGather);
  ScriptServer server(serving(content, slow_pieces(16 * 1024, 10ms)));
  dir.write("video.bin", content.substr(0, 1000));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;  // reported, on disk
  runner.app().on_emit([&](const std::string&, const json& payload) {
    seen.emplace_back(payload["downloadedBytes"].get<std::uint64_t>(), file_size_or_zero(target()));
  });

  const Answer answer = download(server.url(), target());
  runner.app().on_emit(nullptr);

  ASSERT_TRUE(answer.ok) << answer.value;
  // Thirty-odd pieces 10 ms apart: at least one timed event besides the last.
  ASSERT_GE(seen.size(), 2u);
  for (const auto& [reported, on_disk] : seen) EXPECT_EQ(reported, on_disk);
  EXPECT_EQ(seen.back().first, content.size());
}

// How a download is stopped after its server has sent `kSent` bytes, one
// gathered block and a part still held back.
enum class Stop { Flag, PauseCommand, Cut };

struct StopCase {
  const char* name;
  Stop how;
  bool paused;  // otherwise a failure that names the cut
};

constexpr std::size_t kSent = kGather + 40'000;

TEST_F(GatheredWrites, AStopMidBodyPutsTheHeldBackBytesOnDisk) {
  const std::string content = sample_content(4 * kGather);
  const StopCase cases[] = {
      {"pause flag seen at the next piece", Stop::Flag, true},
      {"pause command, which also aborts the request", Stop::PauseCommand, true},
      {"connection cut", Stop::Cut, false},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target());
    std::atomic<bool> sent{false};
    std::atomic<bool> go{false};
    ScriptServer server([&](const RawRequest&, Connection& conn) {
      conn.send(response_head("200 OK", {{"Content-Length", std::to_string(content.size())}}));
      conn.send(std::string_view(content).substr(0, kSent));
      sent = true;
      if (c.how == Stop::Cut) return;
      while (!go && conn.wait(5ms)) {
      }
      for (std::size_t at = kSent; at < content.size(); at += 1000) {
        if (!conn.send(std::string_view(content).substr(at, 1000)) || !conn.wait(5ms)) return;
      }
    });
    auto running = start_download(server.url(), target());
    // A cut download may already have answered and left the registry.
    ASSERT_TRUE(eventually([&] { return sent.load() && (c.how == Stop::Cut || registered("v1")); }));
    // Loopback hands the sent bytes over at once; this only gives the
    // client's thread time to take them.
    std::this_thread::sleep_for(300ms);
    if (c.how == Stop::Flag) set_pause_flag("v1");
    if (c.how == Stop::PauseCommand) {
      EXPECT_EQ(runner.call("pause_download", {{"videoId", "v1"}}).value, true);
    }
    go = true;

    ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
    const Answer answer = running.get();
    if (c.paused) {
      ASSERT_TRUE(answer.ok) << answer.value;
      EXPECT_EQ(answer.value, json({{"status", "paused"}}));
    } else {
      ASSERT_FALSE(answer.ok);
      EXPECT_NE(answer.value.get<std::string>().find("eof"), std::string::npos) << answer.value;
    }
    EXPECT_EQ(read_bytes(target()), content.substr(0, kSent));
    runner.call("start_download_transfer", {{"videoId", "v1"}});
  }
}

// A gathered write that fails ends the download with the system's text, and
// what is on disk stays the content's first bytes.
TEST_F(GatheredWrites, AFailingGatheredWriteIsReported) {
  const std::string content = sample_content(4 * kGather);
  ScriptServer server(serving(content, slow_pieces(16 * 1024, 0ms)));
  files.fail({FsOp::Write, EIO, 2, target()});

  const Answer answer = download(server.url(), target());

  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, os_text(EIO));
  const std::string partial = read_bytes(target());
  ASSERT_GT(partial.size(), 0u);
  EXPECT_LT(partial.size(), content.size());
  EXPECT_EQ(partial, content.substr(0, partial.size()));
}

}  // namespace
}  // namespace pellux::testing
