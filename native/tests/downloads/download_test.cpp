/*
 * Tests the resumable download command against scripted local HTTP servers that record every
 * request. Each test uses the fixture's temporary folder `dir`, its command runner and helpers
 * that start a download, wait for it and collect the progress events. Most tests run one call,
 * then check the answer, the bytes on disk, the Range headers sent and the events. Cases cover
 * fresh and resumed downloads and how 200, 206 and 416 answers are judged against the file on
 * disk. Others cover a store that only answers a one-byte GET for the size, refused targets,
 * pausing or replacing a running download, and the Content-Range parsers.
 */
#include <sys/stat.h>

#include <atomic>
#include <optional>

#include "downloads/response_rules.h"
#include "fixture.h"
#include "support/file_modes.h"

namespace pellux::testing {
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Answers every request with the same status, headers and body.
ScriptServer::Handler fixed(std::string status, Headers headers, std::string body = {}) {
  // The handler captures copies of its arguments, so it outlives them; the request itself is
  // ignored.
  return [=](const RawRequest&, Connection& c) { c.send(response_head(status, headers) + body); };
}

using Download = DownloadFixture;

TEST_F(Download, NoFileAsksForEverythingAndCountsFromZero) {
  const std::string content = sample_content(70'000);
  ScriptServer server(serving(content));
  const auto path = dir / "a" / "b" / "video.mp4";

  const Answer answer = download(server.url(), path);

  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, (json{{"expectedSize", 70'000}, {"finalSize", 70'000}, {"status", "completed"}}));
  // The dump is compared too, which fixes key order and number formatting, not just equal values.
  EXPECT_EQ(answer.value.dump(), R"({"expectedSize":70000,"finalSize":70000,"status":"completed"})");
  EXPECT_EQ(read_file(path), content);
  ASSERT_EQ(server.requests().size(), 1u);
  // With nothing on disk no Range header is sent.
  EXPECT_FALSE(server.requests()[0].header("range"));
  EXPECT_EQ(server.requests()[0].method, "GET");
}

// What a download makes is the user's content, shared as the umask says,
// unlike the application's own files.
TEST_F(Download, TheFileAndTheFoldersMadeForItKeepTheUsersUmask) {
  ScriptServer server(serving("abc"));
  // Two masks, so a mode that merely happens to match one of them is caught: 022 expects 0755
  // folders and 0644 files, 027 expects 0750 and 0640.
  for (const mode_t mask : {022, 027}) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
    // Removed each round so the folder is created again under the new mask.
    std::filesystem::remove_all(dir / "new");
    const auto path = dir / "new" / "video.mp4";
    ScopedUmask umask(mask);
    const Answer answer = download(server.url(), path);
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(mode_of(dir / "new"), 0777u & ~mask);
    EXPECT_EQ(mode_of(path), 0666u & ~mask);
  }
}

TEST_F(Download, PartialFileIsAppendedFromItsLength) {
  const std::string content = sample_content(5000);
  // The 4000 bytes still missing arrive as 200-byte pieces 25 ms apart: twenty pieces over at
  // least half a second.
  ScriptServer server(serving(content, slow_pieces(200, 25ms)));
  const auto path = dir.write("video.mp4", content.substr(0, 1000));

  const auto started = std::chrono::steady_clock::now();
  const Answer answer = download(server.url(), path);
  const auto elapsed = std::chrono::steady_clock::now() - started;

  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, (json{{"expectedSize", 5000}, {"finalSize", 5000}, {"status", "completed"}}));
  EXPECT_EQ(read_file(path), content);
  // The resume asks from the current length of the file, 1000 bytes.
  EXPECT_EQ(server.requests().at(0).header("range"), "bytes=1000-");
  const auto events = progress_events();
  // Twenty pieces over at least half a second: at least one timed event, at
  // most one per 250 ms however slowly the machine ran, plus the final one.
  ASSERT_GE(events.size(), 2u);
  // For example, an elapsed time of 0.6 s divides by 250 ms to 2, allowing at most 3 events.
  EXPECT_LE(events.size(), 1u + static_cast<std::size_t>(elapsed / 250ms));
  // Fewer events than pieces, so events are rate-limited rather than sent for every read.
  EXPECT_LT(events.size(), 20u);
  for (const auto& e : events) {
    EXPECT_EQ(e["totalBytes"], 5000);
    EXPECT_GT(e["downloadedBytes"].get<std::uint64_t>(), 1000u);  // the bytes on disk count from the start
  }
  EXPECT_EQ(events.back(),
            (json{{"videoId", "v1"}, {"progress", 100.0}, {"downloadedBytes", 5000}, {"totalBytes", 5000}}));
}

// Without a Content-Range start nothing tells where a 206 body belongs: it is
// never appended to the bytes on disk; the whole file is asked for instead.
TEST_F(Download, PartialContentWithoutAStartIsNeverAppended) {
  const std::string content = sample_content(1'000'000);
  // Answers 206 to any ranged request but sends the whole object with no Content-Range; the
  // unranged retry then gets a 200.
  ScriptServer server([&](const RawRequest& r, Connection& c) {
    const bool ranged = r.header("range").has_value();
    c.send(response_head(ranged ? "206 Partial Content" : "200 OK",
                         {{"Content-Length", std::to_string(content.size())}}) +
           content);
  });
  // The 1000 bytes on disk would come before the body if it were wrongly appended.
  const auto path = dir.write("video.mp4", std::string(1000, 'a'));

  const Answer answer = download(server.url(), path);

  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value,
            (json{{"expectedSize", 1'000'000}, {"finalSize", 1'000'000}, {"status", "completed"}}));
  EXPECT_EQ(read_bytes(path), content);
  const auto requests = server.requests();
  // Two requests: the resume, then a fresh request for the whole file.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("range"), "bytes=1000-");
  EXPECT_FALSE(requests[1].header("range"));
}

// With nothing on disk no range was asked for: a 206 without a start is then
// the file from its first byte, as a 200 would be.
TEST_F(Download, PartialContentWithoutAStartOverNothingIsTheWholeFile) {
  // The same 206 with no start is sent to every request.
  ScriptServer server(fixed("206 Partial Content", {{"Content-Length", "400"}}, std::string(400, 'b')));
  const auto path = dir / "video.mp4";

  const Answer answer = download(server.url(), path);

  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["expectedSize"], 400);
  EXPECT_EQ(read_file(path), std::string(400, 'b'));
  // A single request: with nothing on disk there was nothing to retry.
  EXPECT_EQ(server.requests().size(), 1u);
}

// Only a regular file is written to, and a link at the path is not followed:
// the bytes would land in whatever it points to, and a FIFO would hang the
// open until someone reads it.
TEST_F(Download, TargetsThatAreNotRegularFilesAreRefusedUntouched) {
  ScriptServer server(serving(sample_content(2000)));
  const auto pointed_to = dir.write("elsewhere.bin", std::string(500, 'r'));
  const auto link = dir / "link.mp4";
  // A link to an existing file whose bytes must survive.
  std::filesystem::create_symlink(pointed_to, link);
  const auto dangling = dir / "dangling.mp4";
  // A dangling link: following it would create nowhere.bin.
  std::filesystem::create_symlink(dir / "nowhere.bin", dangling);
  const auto fifo = dir / "fifo.mp4";
  // A FIFO: opening it for writing would block with no reader, hence the bounded wait below.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  for (const auto& target : {link, dangling, fifo}) {
    SCOPED_TRACE(target.string());
    auto pending = start_download(server.url(), target);
    // wait_for bounds the test, so a hang fails here instead of blocking forever.
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready) << "the call hangs";
    const Answer answer = pending.get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Not a regular file: " + target.string());
  }
  EXPECT_EQ(read_file(pointed_to), std::string(500, 'r'));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.bin"));
  // The target is refused before any request is sent.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Download, WholeFileAnswerOverPartialFileRestartsIt) {
  const std::string content = sample_content(3000);
  // The server ignores the Range header and always answers 200 with the whole file.
  ScriptServer server(fixed("200 OK", {{"Content-Length", "3000"}}, content));
  const auto path = dir.write("video.mp4", std::string(5000, 'x'));

  const Answer answer = download(server.url(), path);

  ASSERT_TRUE(answer.ok) << answer.value;
  // A 200 over 5000 bytes on disk leaves exactly 3000, so no stale bytes remain past the new end.
  EXPECT_EQ(answer.value["finalSize"], 3000);
  EXPECT_EQ(read_file(path), content);
  EXPECT_EQ(server.requests().at(0).header("range"), "bytes=5000-");
}

// A 206 whose range does not begin where the file ends must never be appended.
TEST_F(Download, PartialContentFromZeroOverPartialFileRestartsIt) {
  const std::string content = sample_content(2000);
  // Content-Range starts at 0 while 700 bytes are on disk; the body is the whole file, so the file
  // is rewritten, not appended.
  ScriptServer server(fixed("206 Partial Content",
                            {{"Content-Length", "2000"}, {"Content-Range", "bytes 0-1999/2000"}}, content));
  const auto path = dir.write("video.mp4", std::string(700, 'x'));

  const Answer answer = download(server.url(), path);

  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, (json{{"expectedSize", 2000}, {"finalSize", 2000}, {"status", "completed"}}));
  EXPECT_EQ(read_file(path), content);
}

TEST_F(Download, PartialContentFromElsewhereFailsAndLeavesTheFile) {
  // Start 1500 lies past the 700 bytes on disk, and the body is not the whole file, so nothing can
  // be written.
  ScriptServer server(fixed("206 Partial Content",
                            {{"Content-Length", "500"}, {"Content-Range", "bytes 1500-1999/2000"}},
                            std::string(500, 'b')));
  const auto path = dir.write("video.mp4", std::string(700, 'x'));

  const Answer answer = download(server.url(), path);

  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "Server resumed at byte 1500 but the file has 700 bytes");
  // The file stays as it was, and no progress was reported.
  EXPECT_EQ(read_file(path), std::string(700, 'x'));
  EXPECT_TRUE(progress_events().empty());
}

// The file may change between taking its length and opening it (removed or
// cut short by someone else): the resumed bytes must then not land at the
// wrong offset, where a later resume would complete a corrupted file.
TEST_F(Download, FileChangedBeforeTheResumeIsOpenedIsNotAppendedTo) {
  const std::string content = sample_content(3000);
  ScriptServer server(serving(content));
  // Each change runs in the hook that download_file_resumable takes as its fourth argument,
  // between measuring the file and opening it.
  const std::pair<const char*, std::function<void(const std::filesystem::path&)>> changes[] = {
      {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
      {"cut short", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 400); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    const auto path = dir.write("video.mp4", content.substr(0, 1000));
    // The case name doubles as the video id.
    downloads::DownloadArgs args{server.url(), path.string(), name, false};

    const CommandResult result =
        downloads::download_file_resumable(runner.state(), runner.app(), args, [&] { change(path); });

    ASSERT_FALSE(result.ok()) << result.value();
    // rfind with position 0 is a starts-with test; the size after the words is not checked, since
    // it differs between the cases.
    EXPECT_EQ(result.error().message.rfind("Server resumed at byte 1000 but the file has ", 0), 0u)
        << result.error().message;
    // Whatever is on disk must be a prefix of the content; a size of 0 compares an empty prefix.
    EXPECT_EQ(content.compare(0, file_size_or_zero(path), read_bytes(path)), 0) << "foreign bytes written";
  }
  EXPECT_TRUE(progress_events().empty());
}

struct RangeNotSatisfiableCase {
  const char* name;
  std::optional<std::string> file;  // none: nothing at the path
  // None: the 416 carries no Content-Range.
  std::optional<std::string> content_range;
  bool ok;
  // The answer's value, or the error text when ok is false.
  json answer;
};

TEST_F(Download, RangeNotSatisfiableJudgesTheFileOnDisk) {
  const RangeNotSatisfiableCase cases[] = {
      {"complete file", std::string(500, 'a'), "bytes */500", true, json{{"status", "completed"}}},
      {"empty file", std::string(), "bytes */500", false, "Existing file is empty"},
      {"shorter file", std::string(300, 'a'), "bytes */500", false,
       "Existing file size mismatch: expected 500 bytes, got 300 bytes"},
      {"longer file", std::string(501, 'a'), "bytes */500", false,
       "Existing file size mismatch: expected 500 bytes, got 501 bytes"},
      {"unsized", std::string(300, 'a'), "bytes */*", false,
       "Server rejected resume without reporting the expected file size"},
      {"no content-range", std::string(300, 'a'), std::nullopt, false,
       "Server rejected resume without reporting the expected file size"},
      {"no file", std::nullopt, "bytes */500", false, "File does not exist for resume"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 416 here has no body.
    Headers headers{{"Content-Length", "0"}};
    if (c.content_range) headers.emplace_back("Content-Range", *c.content_range);
    ScriptServer server(fixed("416 Range Not Satisfiable", headers));
    // Each case gets its own file, named after it.
    const auto path = dir / (std::string(c.name) + ".mp4");
    if (c.file) dir.write(path.filename().string(), *c.file);

    const Answer answer = download(server.url(), path, c.name);

    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.value, c.answer);
    // A 416 never changes the file, whatever the verdict.
    if (c.file) {
      EXPECT_EQ(read_file(path), *c.file);
    }
  }
  EXPECT_TRUE(progress_events().empty());
}

// How the store answers the size question, a GET of the first byte.
enum class SizeAnswer {
  Ranged,       // 206 with the object's size in Content-Range
  Sizeless,     // 206 whose Content-Range names no size
  Refused,      // 403, with lengths that match the file on disk
  WholeObject,  // 200 with the object's Content-Length, ignoring the range; the body stops after a piece
  Held,         // nothing at all until the connection goes
};

// Answers like Ceph's RADOS Gateway behind a link presigned for GET: a range
// that starts at or past the end is 416 InvalidRange without a Content-Range,
// a HEAD is refused as a method the link is not signed for, and the size
// question "bytes=0-0" is answered as `size_answer` says.
ScriptServer::Handler like_ceph_gateway(const std::string& content, SizeAnswer size_answer) {
  return [content, size_answer](const RawRequest& r, Connection& c) {
    const std::string size = std::to_string(content.size());
    const auto range = r.header("range");
    // The size question is recognised only by the exact range bytes=0-0.
    if (r.method == "GET" && range == "bytes=0-0") {
      switch (size_answer) {
        case SizeAnswer::Ranged:
          // Leaves the switch; 0 is below the size, so the request reaches serve_content at the
          // end.
          break;
        case SizeAnswer::Sizeless:
          c.send(response_head("206 Partial Content",
                               {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/*"}}) +
                 content.substr(0, 1));
          return;
        case SizeAnswer::Refused:
          // The 403 carries lengths that match the file on disk, so taking a size from an error
          // answer would wrongly call the file complete.
          c.send(response_head("403 Forbidden",
                               {{"Content-Length", size}, {"Content-Range", "bytes 0-0/" + size}}) +
                 std::string(content.size(), 'e'));
          return;
        case SizeAnswer::WholeObject:
          // Served as though no range was asked, stalling after 100 bytes, so the size must come
          // from the head without waiting for the body.
          serve_content(content, RawRequest{"GET", r.target, {}}, c, stalling_after(100));
          return;
        case SizeAnswer::Held:
          // Sends nothing, looping until wait returns false or the peer is gone.
          while (c.wait(10ms) && !c.peer_gone()) {
          }
          return;
      }
    }
    // Any range starting at or past the end: with 500 bytes, stoull reads 500 from "500-" and the
    // answer is a 416 with no Content-Range.
    if (r.method == "GET" && range && range->starts_with("bytes=") &&
        std::stoull(range->substr(6)) >= content.size()) {
      const std::string body =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>InvalidRange</Code>"
          "<BucketName>media</BucketName><RequestId>tx0</RequestId></Error>";
      c.send(response_head(
                 "416 Requested Range Not Satisfiable",
                 {{"Content-Length", std::to_string(body.size())}, {"Content-Type", "application/xml"}}) +
             body);
      return;
    }
    serve_content(content, r, c);
  };
}

struct SilentRangeCase {
  const char* name;
  // Taken from the content plus one extra byte, so 501 gives a file one byte longer than the
  // object.
  std::size_t on_disk;
  SizeAnswer size_answer;
  bool ok;
  json answer;
};

// A 416 that does not say the size is judged by the size the link declares,
// as a 416 that says it would be. The size is asked as the link is signed, with
// a GET of one byte, never with a HEAD the store would refuse.
TEST_F(Download, RangeNotSatisfiableWithoutASizeIsJudgedByTheLinksSize) {
  const std::string content = sample_content(500);
  const std::string unsized = "Server rejected resume without reporting the expected file size";
  const SilentRangeCase cases[] = {
      {"complete file", 500, SizeAnswer::Ranged, true, json{{"status", "completed"}}},
      {"longer file", 501, SizeAnswer::Ranged, false,
       "Existing file size mismatch: expected 500 bytes, got 501 bytes"},
      {"server ignoring the range", 500, SizeAnswer::WholeObject, true, json{{"status", "completed"}}},
      {"size question refused", 500, SizeAnswer::Refused, false, unsized},
      {"no size in the answer", 500, SizeAnswer::Sizeless, false, unsized},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server(like_ceph_gateway(content, c.size_answer));
    // The extra "x" supplies the 501st byte for the longer case.
    const std::string on_disk = (content + "x").substr(0, c.on_disk);
    const auto path = dir.write(std::string(c.name) + ".mp4", on_disk);

    const Answer answer = download(server.url(), path, c.name);

    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.value, c.answer);
    EXPECT_EQ(read_file(path), on_disk);
    const auto requests = server.requests();
    // Exactly two requests: the resume and the size question, with no HEAD and no retry.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("range"), "bytes=" + std::to_string(c.on_disk) + "-");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].header("range"), "bytes=0-0");
    // The question goes to the same target as the resume.
    EXPECT_EQ(requests[1].target, requests[0].target);
    // No Authorization header is added to the question.
    EXPECT_FALSE(requests[1].header("authorization"));
  }
  EXPECT_TRUE(progress_events().empty());
}

// The size question is part of the download: a pause while it waits stops it
// and answers paused, as anywhere else.
TEST_F(Download, PauseDuringTheSizeQuestionAnswersPaused) {
  const std::string content = sample_content(500);
  ScriptServer server(like_ceph_gateway(content, SizeAnswer::Held));
  const auto path = dir.write("video.mp4", content);
  auto running = start_download(server.url(), path);
  // Two requests means the size question has been sent and is being held.
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 2; }));

  EXPECT_EQ(runner.call("pause_download", json{{"videoId", "v1"}}).value, true);

  // The pause must end the call while the question is still unanswered.
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(running.get().value, (json{{"status", "paused"}}));
  // A pause leaves the file as it was.
  EXPECT_EQ(read_file(path), content);
}

// A store that never answers the size question holds the download for the
// question's time limit of 10 s, not longer; the size is then unknown. The
// bounds leave a loaded machine room and fail a limit of minutes.
TEST_F(Download, ASizeQuestionNeverAnsweredEndsTheDownloadAfterItsTimeLimit) {
  const std::string content = sample_content(500);
  ScriptServer server(like_ceph_gateway(content, SizeAnswer::Held));
  const auto path = dir.write("video.mp4", content);
  const auto started = std::chrono::steady_clock::now();

  auto running = start_download(server.url(), path);

  // 60 s bounds the wait, so a limit of minutes fails here.
  ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // The unanswered question leaves the size unknown, which ends the download with this error.
  EXPECT_EQ(running.get().value, "Server rejected resume without reporting the expected file size");
  // At least 9 s, a second of slack below the 10 s limit.
  EXPECT_GE(elapsed, 9s);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(read_file(path), content);
}

struct OtherNameCase {
  const char* name;
  std::string on_disk;
  // The server answers 200 with the whole file whatever range is asked.
  bool server_ignores_ranges;
  bool linked_after_measuring;                     // the second name appears between measuring and opening
  std::vector<std::optional<std::string>> ranges;  // asked for, request by request
};

// A file at the target that has another name (a hard link) is never written
// through, which would change the file under that name too: a new file takes
// its place at the target, and the download starts from nothing.
TEST_F(Download, AFileWithAnotherNameIsReplacedNotWrittenThrough) {
  const std::string content = sample_content(3000);
  // In the first two cases the second name exists from the start, so no range is asked. In the
  // third it appears only after measuring, so a resume is asked first and then the file is fetched
  // whole.
  const OtherNameCase cases[] = {
      {"resume of a shorter file", content.substr(0, 1000), false, false, {std::nullopt}},
      {"whole-file answer", std::string(5000, 'x'), true, false, {std::nullopt}},
      {"named again before the resume", content.substr(0, 1000), false, true, {"bytes=1000-", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server(c.server_ignores_ranges ? fixed("200 OK", {{"Content-Length", "3000"}}, content)
                                                : serving(content));
    std::filesystem::remove_all(dir / "target");
    const auto path = dir.write("target/video.mp4", c.on_disk);
    const auto other = dir / "target" / "other name.mp4";
    // Adds a second hard link, raising the file's link count to 2.
    const auto add_name = [&] { std::filesystem::create_hard_link(path, other); };
    if (!c.linked_after_measuring) add_name();
    downloads::DownloadArgs args{server.url(), path.string(), c.name, false};

    ::testing::internal::CaptureStderr();
    const CommandResult result = downloads::download_file_resumable(
        runner.state(), runner.app(), args, c.linked_after_measuring ? add_name : std::function<void()>());
    const std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value(), (json{{"expectedSize", 3000}, {"finalSize", 3000}, {"status", "completed"}}));
    // EXPECT_TRUE over a comparison keeps a failure from printing both large contents.
    EXPECT_TRUE(read_file(path) == content);
    EXPECT_TRUE(read_file(other) == c.on_disk) << "written through the other name";
    // A link count of 1 shows the target is a new file, while the other name keeps the old bytes.
    EXPECT_EQ(std::filesystem::hard_link_count(path), 1u);
    EXPECT_EQ(err, "[download_file_resumable] Warning: a hard-linked file at " + path.string() +
                       " was replaced, not written through\n");
    std::vector<std::optional<std::string>> ranges;
    for (const auto& request : server.requests()) ranges.push_back(request.header("range"));
    EXPECT_EQ(ranges, c.ranges);
  }
}

// From these cases: a leading plus, a tab after the unit and a bare number are accepted. A star,
// an empty total, a minus sign, a space, trailing characters, non-ASCII text, an empty value and
// anything above 2^64-1 give none.
TEST(ContentRange, Totals) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"bytes */500", 500},
      {"bytes 0-99/500", 500},
      {"bytes 0-99/*", std::nullopt},
      {"bytes 0-99/+500", 500},
      {"1234", 1234},
      {"bytes 0-99/", std::nullopt},
      {"bytes 0-99/+", std::nullopt},
      {"bytes 0-99/-500", std::nullopt},
      {"bytes 0-99/ 500", std::nullopt},
      {"bytes 0-99/50x", std::nullopt},
      {"bytes 0-99/18446744073709551615", 18446744073709551615ull},
      {"bytes 0-99/18446744073709551616", std::nullopt},
      {"bytes\t0-99/500", 500},
      {"bytes 0-99/500\x01", std::nullopt},
      {"bytes \xc3\xa9-99/500", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, total] : cases) {
    EXPECT_EQ(downloads::content_range_total(value), total) << value;
  }
}

// The start is the number before the dash. The unit matches regardless of case, while a star, a
// missing start, another unit or no dash give none.
TEST(ContentRange, Starts) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"bytes 1000-4999/5000", 1000}, {"Bytes 0-99/100", 0},         {"bytes */500", std::nullopt},
      {"bytes -5/10", std::nullopt},  {"items 1-2/3", std::nullopt}, {"bytes 12", std::nullopt},
  };
  for (const auto& [value, start] : cases) {
    EXPECT_EQ(downloads::content_range_start(value), start) << value;
  }
}

// The reason phrase sent is ignored: 404 Nope is named with the standard phrase, and the unknown
// code 599 gets a placeholder.
TEST_F(Download, OtherStatusesAreNamedWithTheirPhrase) {
  const std::pair<const char*, const char*> cases[] = {
      {"403 Forbidden", "Server returned 403 Forbidden"},
      {"404 Nope", "Server returned 404 Not Found"},
      {"503 Service Unavailable", "Server returned 503 Service Unavailable"},
      {"302 Found", "Server returned 302 Found"},
      {"599 Odd", "Server returned 599 <unknown status code>"},
  };
  for (const auto& [status, text] : cases) {
    ScriptServer server(fixed(status, {{"Content-Length", "9"}}, "error doc"));
    const auto path = dir / "video.mp4";
    const Answer answer = download(server.url(), path, status);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, text);
    // No file is created for an error answer.
    EXPECT_FALSE(std::filesystem::exists(path)) << "the error body must not become the file";
  }
}

TEST_F(Download, WithoutContentLengthProgressStaysZero) {
  ScriptServer server([](const RawRequest&, Connection& c) {
    c.send(response_head("200 OK", {}));
    // Four 1000-byte pieces 120 ms apart, stopping early if a send fails; with no Content-Length
    // the body ends when the connection closes.
    for (int i = 0; i < 4 && c.send(std::string(1000, 'z')); ++i) c.wait(120ms);
  });
  const auto path = dir / "video.mp4";

  const Answer answer = download(server.url(), path);

  ASSERT_TRUE(answer.ok) << answer.value;
  // An expectedSize of 0 means the size was never known.
  EXPECT_EQ(answer.value, (json{{"expectedSize", 0}, {"finalSize", 4000}, {"status", "completed"}}));
  const auto events = progress_events();
  ASSERT_GE(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e["progress"], 0.0);
    EXPECT_EQ(e["totalBytes"], 0);
  }
  EXPECT_EQ(events.back()["downloadedBytes"], 4000);
}

TEST_F(Download, EmptyBodyWithoutSizeIsAFailure) {
  // An empty body with no length gives zero bytes and nothing to compare against.
  ScriptServer server(fixed("200 OK", {}));
  const Answer answer = download(server.url(), dir / "video.mp4");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "Downloaded file is empty");
}

TEST_F(Download, KnownTotalAndNothingReceivedIsAMismatch) {
  // The total of 1000 comes from Content-Range, but the body is empty.
  ScriptServer server(
      fixed("206 Partial Content", {{"Content-Length", "0"}, {"Content-Range", "bytes 0-999/1000"}}));
  const Answer answer = download(server.url(), dir / "video.mp4");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "File size mismatch: expected 1000 bytes, got 0 bytes");
}

TEST_F(Download, LongerBodyThanAnnouncedIsAMismatch) {
  // With no Content-Length, all 1200 bytes are read until the connection closes.
  ScriptServer server(
      fixed("206 Partial Content", {{"Content-Range", "bytes 0-999/1000"}}, std::string(1200, 'q')));
  const Answer answer = download(server.url(), dir / "video.mp4");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "File size mismatch: expected 1000 bytes, got 1200 bytes");
  // Progress is received divided by total times 100, unclamped: 1200 of 1000 gives 120.
  EXPECT_EQ(progress_events().back()["progress"], 120.0);
}

TEST_F(Download, OnePieceBodyGivesExactlyOneEvent) {
  const std::string content = sample_content(1234);
  ScriptServer server(serving(content));

  const Answer answer = download(server.url(), dir / "video.mp4", "vid-9");

  ASSERT_TRUE(answer.ok) << answer.value;
  const auto events = progress_events();
  // A body that arrives in one piece yields only the final event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(
      events[0],
      (json{{"videoId", "vid-9"}, {"progress", 100.0}, {"downloadedBytes", 1234}, {"totalBytes", 1234}}));
}

TEST_F(Download, OverwriteRemovesThePartialFileFirst) {
  const std::string content = sample_content(3000);
  ScriptServer server(serving(content));
  const auto path = dir.write("video.mp4", content.substr(0, 1000));
  auto args = download_args(server.url(), path);

  // With overwrite set, the partial file is removed before the request, so no range is asked.
  args["overwrite"] = true;
  const Answer overwritten = runner.call("download_file_resumable", args);
  ASSERT_TRUE(overwritten.ok) << overwritten.value;
  EXPECT_FALSE(server.requests().at(0).header("range"));
  EXPECT_EQ(read_file(path), content);

  dir.write("video.mp4", content.substr(0, 1000));
  // A null overwrite counts as not set, so the second call resumes.
  args["overwrite"] = nullptr;
  const Answer resumed = runner.call("download_file_resumable", args);
  ASSERT_TRUE(resumed.ok) << resumed.value;
  EXPECT_EQ(server.requests().at(1).header("range"), "bytes=1000-");
  EXPECT_EQ(read_file(path), content);
}

TEST_F(Download, CutConnectionFailsAsEofAndKeepsTheBytes) {
  const std::string content = sample_content(200'000);
  // The connection is cut after 50,000 bytes, and those bytes stay on disk for a later resume.
  ScriptServer server(serving(content, cut_after(50'000)));
  const auto path = dir / "video.mp4";

  const Answer answer = download(server.url(), path);

  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.value.get<std::string>().find("eof"), std::string::npos) << answer.value;
  EXPECT_EQ(read_file(path), content.substr(0, 50'000));
}

TEST_F(Download, RefusedConnectionIsNamedSo) {
  std::string url;
  {
    // The server exists only inside this block, so its URL is used after it has gone.
    ScriptServer gone(fixed("200 OK", {}));
    url = gone.url();
  }
  const Answer answer = download(url, dir / "video.mp4");
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.value.get<std::string>().find("connection refused"), std::string::npos) << answer.value;
}

TEST_F(Download, MissingFoldersAreCreatedAndAFailureStartsNothing) {
  ScriptServer server(serving("abc"));
  dir.write("plain-file", "x");

  // The folder path runs through a plain file, so creating the folders fails and the OS error is
  // reported as text.
  const Answer answer = download(server.url(), dir / "plain-file" / "sub" / "video.mp4");

  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "Not a directory (os error 20)");
  EXPECT_TRUE(server.requests().empty());
  // Nothing was registered for the video, since no download started.
  EXPECT_FALSE(registered("v1"));
}

TEST_F(Download, MissingArgumentsAreRejectedByName) {
  const Answer answer = runner.call("download_file_resumable", json{{"url", "u"}, {"localPath", "p"}});
  EXPECT_FALSE(answer.ok);
  // The error names the missing key, videoId.
  EXPECT_EQ(answer.value,
            "invalid args `videoId` for command `download_file_resumable`: command download_file_resumable "
            "missing required key videoId");
}

// Two calls for one video must never write the same file at once: a newer call
// stops the earlier one and waits for its end before it touches the file.
TEST_F(Download, NewerCallForARunningVideoStopsTheEarlierOneFirst) {
  const std::string content = sample_content(10'000);
  std::atomic<bool> first_request{true};
  ScriptServer server([&](const RawRequest& r, Connection& c) {
    // Only the first request stalls, so the earlier call hangs until stopped while the newer one
    // completes.
    serve_content(content, r, c, first_request.exchange(false) ? stalling() : ServeOptions{});
  });
  const auto path = dir.write("video.mp4", content.substr(0, 4000));
  auto first = start_download(server.url(), path);
  // Waits until the earlier call is both registered and has sent its request.
  ASSERT_TRUE(eventually([&] { return registered("v1") && !server.requests().empty(); }));

  auto args = download_args(server.url(), path);
  args["overwrite"] = true;
  const Answer second = runner.call("download_file_resumable", args);

  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  // The earlier call ends as paused, not as failed.
  EXPECT_EQ(first.get().value, (json{{"status", "paused"}}));
  ASSERT_TRUE(second.ok) << second.value;
  EXPECT_EQ(second.value["status"], "completed");
  EXPECT_EQ(read_file(path), content);
  ASSERT_EQ(server.requests().size(), 2u);
  // The newer call, with overwrite, asks for the whole file.
  EXPECT_FALSE(server.requests()[1].header("range"));
}

TEST_F(Download, NewerCallDuringTheEarlierOnesPreparationStopsIt) {
  const std::string content = sample_content(10'000);
  ScriptServer server([&](const RawRequest& r, Connection& c) {
    // Every request to /stall stalls; other targets are served normally.
    serve_content(content, r, c, r.target == "/stall" ? stalling() : ServeOptions{});
  });
  const auto path = dir / "video.mp4";
  std::future<Answer> second;
  downloads::DownloadArgs args{server.url("/stall"), path.string(), "v1", false};

  auto first = std::async(std::launch::async, [&] {
    // The hook starts the newer call while the earlier one is still between measuring and opening
    // the file.
    return downloads::download_file_resumable(runner.state(), runner.app(), args, [&] {
      second = start_download(server.url(), path);
      std::this_thread::sleep_for(50ms);  // lets the newer call leave its sign
    });
  });

  const bool stopped = first.wait_for(5s) == std::future_status::ready;
  if (!stopped) downloads::pause_all_downloads(runner.state());  // free it before failing
  ASSERT_TRUE(stopped);
  const CommandResult earlier = first.get();
  ASSERT_TRUE(earlier.ok()) << earlier.error().message;
  // Stopped during preparation, the earlier call also answers paused.
  EXPECT_EQ(earlier.value(), (json{{"status", "paused"}}));
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  const Answer answer = second.get();
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["status"], "completed");
  EXPECT_EQ(read_file(path), content);
}

}  // namespace
}  // namespace pellux::testing
