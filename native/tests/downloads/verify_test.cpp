#include "fixture.h"

namespace pellux::testing {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

class Verify : public DownloadFixture {
 protected:
  Answer verify(const std::filesystem::path& path, json stream_url) {
    json args{{"localPath", path.string()}};
    if (!stream_url.is_discarded()) args["streamUrl"] = std::move(stream_url);
    return runner.call("verify_download_file", args);
  }
  static json no_link() { return json(json::value_t::discarded); }
  static json verdict(std::uint64_t actual, std::uint64_t expected, const char* message, const char* status) {
    return json{{"actualSize", actual}, {"expectedSize", expected}, {"message", message}, {"status", status}};
  }
};

ScriptServer::Handler head_answer(std::string status, Headers headers) {
  return [=](const RawRequest&, Connection& c) { c.send(response_head(status, headers)); };
}

TEST_F(Verify, VerdictTable) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<Headers> head;  // none: no link passed
    json answer;
  };
  const Case cases[] = {
      {"missing", std::nullopt, Headers{{"Content-Length", "10"}},
       verdict(0, 0, "File does not exist on disk", "missing")},
      {"empty", std::string(), Headers{{"Content-Length", "10"}}, verdict(0, 0, "File is empty", "empty")},
      {"no link", std::string(900, 'a'), std::nullopt, verdict(900, 0, "File verified complete", "complete")},
      {"no length", std::string(900, 'a'), Headers{}, verdict(900, 0, "File verified complete", "complete")},
      {"incomplete", std::string(900, 'a'), Headers{{"Content-Length", "1000"}},
       verdict(900, 1000, "Incomplete: 900 of 1000 bytes", "incomplete")},
      {"oversized", std::string(900, 'a'), Headers{{"Content-Length", "800"}},
       verdict(900, 800, "Oversized: 900 vs 800 bytes", "oversized")},
      {"complete", std::string(900, 'a'), Headers{{"Content-Length", "900"}},
       verdict(900, 900, "File verified complete", "complete")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server(head_answer("200 OK", c.head.value_or(Headers{})));
    const auto path = dir / c.name;
    if (c.file) dir.write(c.name, *c.file);

    const Answer answer = verify(path, c.head ? json(server.url()) : no_link());

    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, c.answer);
    const auto requests = server.requests();
    if (!c.file || c.file->empty() || !c.head) {
      EXPECT_TRUE(requests.empty()) << "no request for a missing or empty file, or without a link";
    } else {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].method, "HEAD");
    }
  }
}

TEST_F(Verify, NullLinkMeansNoLinkAndKeysComeInOrder) {
  const auto path = dir.write("video.mp4", "12345");
  const Answer answer = verify(path, nullptr);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value.dump(),
            R"({"actualSize":5,"expectedSize":0,"message":"File verified complete","status":"complete"})");
}

// The length of an error answer is the length of its error page, not of the video.
TEST_F(Verify, ErrorAnswersGiveNoVerdict) {
  for (const char* status : {"403 Forbidden", "404 Not Found", "503 Service Unavailable"}) {
    ScriptServer server(head_answer(status, {{"Content-Length", "900"}}));
    const auto path = dir.write("video.mp4", std::string(900, 'a'));
    const Answer answer = verify(path, server.url());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, std::string("Server returned ") + status);
    EXPECT_EQ(read_file(path), std::string(900, 'a'));
  }
}

// A length nobody can read, or one no file can have, is no size at all.
TEST_F(Verify, UnreadableLengthsGiveNoVerdict) {
  for (const char* length : {"99999999999999999999999", "9223372036854775808", "12abc"}) {
    SCOPED_TRACE(length);
    ScriptServer server(head_answer("200 OK", {{"Content-Length", length}}));
    const auto path = dir.write("video.mp4", std::string(900, 'a'));
    const Answer answer = verify(path, server.url());
    EXPECT_FALSE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, "Server declared an unreadable Content-Length");
  }
}

TEST_F(Verify, UnreachableLinkRejectsWithTheClientText) {
  std::string url;
  {
    ScriptServer gone(head_answer("200 OK", {}));
    url = gone.url();
  }
  const auto path = dir.write("video.mp4", "abc");
  const Answer answer = verify(path, url);
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.value.get<std::string>().find("connection refused"), std::string::npos) << answer.value;

  const Answer malformed = verify(path, "not a url");
  EXPECT_FALSE(malformed.ok);
}

TEST_F(Verify, DeleteRemovesOnlyFiles) {
  const auto path = dir.write("video.mp4", "abc");
  EXPECT_EQ(runner.call("delete_download_file", json{{"path", path.string()}}).value, true);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(runner.call("delete_download_file", json{{"path", path.string()}}).value, false);

  const auto folder = dir / "folder";
  std::filesystem::create_directory(folder);
  const Answer refused = runner.call("delete_download_file", json{{"path", folder.string()}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Failed to delete " + folder.string() + ": Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace pellux::testing
