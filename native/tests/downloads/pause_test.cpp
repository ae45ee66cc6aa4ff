/*
 * Exercises pausing downloads through the command runner: a pause of one id, a pause of all, and
 * the start that lifts a pause. Each test serves content from a ScriptServer whose handler stalls,
 * sends slowly or serves whole, and starts a download as a future. It then checks the pause's
 * answer: true when a running download was stopped, false when there was nothing to stop. It also
 * checks that the download settles as {"status":"paused"}. Resumes use a healthy server on the
 * same path, and the tests compare the bytes that reached the file.
 */
#include "fixture.h"

namespace pellux::testing {
namespace {

using namespace std::chrono_literals;

class Pause : public DownloadFixture {
 protected:
  // Thin wrappers over runner.call; the id always travels under "videoId", and each Answer carries
  // ok and value.
  Answer pause(const std::string& id) { return runner.call("pause_download", json{{"videoId", id}}); }
  Answer pause_all() { return runner.call("pause_all_downloads", json::object()); }
  Answer start(const std::string& id) {
    return runner.call("start_download_transfer", json{{"videoId", id}});
  }
  // Bounds the wait at five seconds so a lost pause shows as a failed expectation, though get()
  // still blocks until the download does answer.
  static Answer settled(std::future<Answer>& answer) {
    EXPECT_EQ(answer.wait_for(5s), std::future_status::ready);
    return answer.get();
  }

  const std::string content = sample_content(100'000);
  // The exact value a download answers when a pause stopped it.
  const json paused = json{{"status", "paused"}};
};

// A pause with nothing running answers false yet still leaves a mark. The next download of v1
// still makes its folders but stops as paused before it registers. Only start_download_transfer
// lifts the mark, after which a download completes.
TEST_F(Pause, MarkWithoutRunningDownloadStopsTheNextCallUntilStarted) {
  ScriptServer server(
      [this](const RawRequest& r, Connection& c) { serve_content(content, r, c, stalling()); });
  const auto path = dir / "new" / "folder" / "video.mp4";

  const Answer marked = pause("v1");
  ASSERT_TRUE(marked.ok);
  EXPECT_EQ(marked.value, false);

  auto stopped = start_download(server.url(), path);
  EXPECT_EQ(settled(stopped).value, paused);
  EXPECT_TRUE(std::filesystem::is_directory(path.parent_path())) << "preparation still runs";
  EXPECT_FALSE(registered("v1"));

  // Lifting an existing mark answers true.
  EXPECT_EQ(start("v1").value, true);
  ScriptServer healthy([this](const RawRequest& r, Connection& c) { serve_content(content, r, c); });
  const Answer completed = download(healthy.url(), path);
  ASSERT_TRUE(completed.ok) << completed.value;
  EXPECT_EQ(read_file(path), content);
}

TEST_F(Pause, PauseWhilePiecesArriveKeepsExactlyTheBytesWritten) {
  // Slow pieces reach the disk at the progress events, 250 ms apart: long
  // enough that the pause lands well before the end.
  const std::string long_content = sample_content(400'000);
  ScriptServer server(
      [&](const RawRequest& r, Connection& c) { serve_content(long_content, r, c, slow_pieces(1000, 5ms)); });
  const auto path = dir / "video.mp4";
  auto running = start_download(server.url(), path);
  // Waits for at least five 1000-byte pieces on disk, so the pause has partial data to keep.
  ASSERT_TRUE(eventually([&] { return file_size_or_zero(path) >= 5000; }));

  // The first pause stops the running download and answers true. The second has nothing left
  // running and answers false.
  const Answer first = pause("v1");
  const Answer second = pause("v1");

  EXPECT_EQ(first.value, true);
  EXPECT_EQ(second.value, false);
  EXPECT_EQ(settled(running).value, paused);
  // kept is the size on disk once the paused answer arrived. It must lie strictly between zero
  // progress and the whole body.
  const std::uint64_t kept = file_size_or_zero(path);
  EXPECT_GE(kept, 5000u);
  EXPECT_LT(kept, long_content.size());
  // 50 ms spans ten 5 ms piece delays, ample time for any late write to show.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(file_size_or_zero(path), kept) << "nothing may be written after the paused answer";
  EXPECT_EQ(read_file(path), long_content.substr(0, kept));
  EXPECT_FALSE(registered("v1"));

  // Its answer is ignored; this only clears whatever mark the pauses left so the resume can run.
  start("v1");
  ScriptServer healthy([&](const RawRequest& r, Connection& c) { serve_content(long_content, r, c); });
  const Answer resumed = download(healthy.url(), path);
  ASSERT_TRUE(resumed.ok) << resumed.value;
  // The resume asks only for what is missing: for example, kept 7000 gives "bytes=7000-".
  EXPECT_EQ(healthy.requests().at(0).header("range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(read_file(path), long_content);
}

// A stalling server sends only the head, so the download blocks on a read. Waiting until it is
// registered and the server has its request makes the pause land mid-transfer. It must then answer
// within settled's five seconds.
TEST_F(Pause, PauseOfAStalledDownloadAbortsItAtOnce) {
  ScriptServer server(
      [this](const RawRequest& r, Connection& c) { serve_content(content, r, c, stalling()); });
  auto running = start_download(server.url(), dir / "video.mp4");
  ASSERT_TRUE(eventually([&] { return registered("v1") && !server.requests().empty(); }));

  EXPECT_EQ(pause("v1").value, true);
  EXPECT_EQ(settled(running).value, paused);
}

// pause_all answers how many downloads it stopped: 3 here, then 0 once none run. It marks none, so
// each id downloads again with no start call.
TEST_F(Pause, PauseAllStopsEveryRunningDownloadWithoutMarkingThem) {
  ScriptServer server(
      [this](const RawRequest& r, Connection& c) { serve_content(content, r, c, stalling()); });
  std::vector<std::future<Answer>> running;
  for (const char* id : {"a", "b", "c"}) running.push_back(start_download(server.url(), dir / id, id));
  ASSERT_TRUE(eventually([&] { return registered("a") && registered("b") && registered("c"); }));

  const Answer stopped = pause_all();

  EXPECT_EQ(stopped.value, 3);
  for (auto& answer : running) EXPECT_EQ(settled(answer).value, paused);
  EXPECT_EQ(pause_all().value, 0);
  ScriptServer healthy([this](const RawRequest& r, Connection& c) { serve_content(content, r, c); });
  for (const char* id : {"a", "b", "c"}) {
    const Answer again = download(healthy.url(), dir / id, id);  // no start_download_transfer needed
    EXPECT_TRUE(again.ok) << again.value;
    EXPECT_EQ(again.value["status"], "completed");
  }
}

// The callback passed to download_file_resumable runs after the download starts and before it
// registers. A pause_all there stops nothing (answers 0), yet the download must still end paused.
TEST_F(Pause, PauseAllBetweenStartAndRegistrationIsNotLost) {
  ScriptServer server(
      [this](const RawRequest& r, Connection& c) { serve_content(content, r, c, stalling()); });
  downloads::DownloadArgs args{server.url(), (dir / "video.mp4").string(), "v1", false};

  const CommandResult result = downloads::download_file_resumable(runner.state(), runner.app(), args, [&] {
    EXPECT_EQ(downloads::pause_all_downloads(runner.state()), 0u);
  });

  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result.value(), paused);
}

// As above for one id: the pause answers false because v1 is not yet registered, and the download
// still ends paused.
TEST_F(Pause, PauseOfOneIdBetweenStartAndRegistrationIsNotLost) {
  ScriptServer server(
      [this](const RawRequest& r, Connection& c) { serve_content(content, r, c, stalling()); });
  downloads::DownloadArgs args{server.url(), (dir / "video.mp4").string(), "v1", false};

  const CommandResult result = downloads::download_file_resumable(runner.state(), runner.app(), args, [&] {
    EXPECT_FALSE(downloads::pause_download(runner.state(), "v1"));
  });

  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result.value(), paused);
}

// start answers true for an id that was never marked, and again on a repeat.
TEST_F(Pause, StartOfAnUnmarkedIdAnswersTrue) {
  EXPECT_EQ(start("never-marked").value, true);
  EXPECT_EQ(start("never-marked").value, true);
}

// Five 20,000-byte pieces, 20 ms apart, keep v1 running while a pause of another id answers false
// and leaves it to complete.
TEST_F(Pause, PauseOfAnotherIdLeavesADownloadRunning) {
  ScriptServer server([this](const RawRequest& r, Connection& c) {
    serve_content(content, r, c, slow_pieces(20'000, 20ms));
  });
  auto running = start_download(server.url(), dir / "video.mp4");
  ASSERT_TRUE(eventually([&] { return registered("v1"); }));

  EXPECT_EQ(pause("other").value, false);

  const Answer answer = settled(running);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["status"], "completed");
}

}  // namespace
}  // namespace pellux::testing
