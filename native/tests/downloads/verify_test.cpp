#include "downloads/declared_size.h"
#include "fixture.h"

namespace pellux::testing {
namespace {

using namespace std::chrono_literals;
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

// Answers the size question with this head and a body that stops after its
// first byte: only the head may be needed.
ScriptServer::Handler size_answer(std::string status, Headers headers) {
  return [=](const RawRequest&, Connection& c) {
    c.send(response_head(status, headers) + "x");
    while (c.wait(10ms) && !c.peer_gone()) {
    }
  };
}

ScriptServer::Handler first_byte_of(std::uint64_t size) {
  const std::string total = size == 0 ? "*" : std::to_string(size);
  return size_answer("206 Partial Content",
                     {{"Content-Length", "1"}, {"Content-Range", "bytes 0-0/" + total}});
}

TEST_F(Verify, VerdictTable) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::uint64_t> declared;  // the size the link declares (0: none); none: no link passed
    json answer;
  };
  const Case cases[] = {
      {"missing", std::nullopt, 10, verdict(0, 0, "File does not exist on disk", "missing")},
      {"empty", std::string(), 10, verdict(0, 0, "File is empty", "empty")},
      {"no link", std::string(900, 'a'), std::nullopt, verdict(900, 0, "File verified complete", "complete")},
      {"no size", std::string(900, 'a'), 0, verdict(900, 0, "File verified complete", "complete")},
      {"incomplete", std::string(900, 'a'), 1000,
       verdict(900, 1000, "Incomplete: 900 of 1000 bytes", "incomplete")},
      {"oversized", std::string(900, 'a'), 800,
       verdict(900, 800, "Oversized: 900 vs 800 bytes", "oversized")},
      {"complete", std::string(900, 'a'), 900, verdict(900, 900, "File verified complete", "complete")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server(first_byte_of(c.declared.value_or(0)));
    const auto path = dir / c.name;
    if (c.file) dir.write(c.name, *c.file);

    const Answer answer = verify(path, c.declared ? json(server.url()) : no_link());

    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, c.answer);
    const auto requests = server.requests();
    if (!c.file || c.file->empty() || !c.declared) {
      EXPECT_TRUE(requests.empty()) << "no request for a missing or empty file, or without a link";
    } else {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].method, "GET");
      EXPECT_EQ(requests[0].header("range"), "bytes=0-0");
      EXPECT_FALSE(requests[0].header("authorization"));
    }
  }
}

// A link presigned for GET refuses a HEAD; the size is asked with a GET of
// its first byte, or learned from a server that ignores the range.
TEST_F(Verify, TheSizeIsAskedAsTheLinkIsSigned) {
  const std::string content = sample_content(900);
  const std::pair<const char*, ScriptServer::Handler> stores[] = {
      {"store honouring ranges", serving(content)},
      {"store ignoring ranges",
       [&](const RawRequest& r, Connection& c) {
         serve_content(content, RawRequest{r.method, r.target, {}}, c, stalling_after(100));
       }},
  };
  for (const auto& [name, handler] : stores) {
    SCOPED_TRACE(name);
    ScriptServer server(handler);
    const auto path = dir.write("video.mp4", content.substr(0, 600));
    const Answer answer = verify(path, server.url());
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, verdict(600, 900, "Incomplete: 600 of 900 bytes", "incomplete"));
  }
}

// A store that never answers the size question holds a verification for
// the question's time limit of 15 s, not longer, and gives no verdict. The
// bounds leave a loaded machine room and fail a limit of minutes.
TEST_F(Verify, ASizeQuestionNeverAnsweredEndsAfterItsTimeLimit) {
  ScriptServer server([](const RawRequest&, Connection& c) {
    while (c.wait(10ms) && !c.peer_gone()) {
    }
  });
  const auto path = dir.write("video.mp4", std::string(900, 'a'));
  const auto started = std::chrono::steady_clock::now();

  auto verifying =
      runner.start("verify_download_file", json{{"localPath", path.string()}, {"streamUrl", server.url()}});

  ASSERT_EQ(verifying.wait_for(60s), std::future_status::ready);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const Answer answer = verifying.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value.get<std::string>().rfind("operation timed out", 0), 0u) << answer.value;
  EXPECT_GE(elapsed, 14s);
  EXPECT_EQ(server.requests().size(), 1u);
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
    ScriptServer server(size_answer(status, {{"Content-Length", "900"}, {"Content-Range", "bytes 0-0/900"}}));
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
    const std::pair<ScriptServer::Handler, const char*> answers[] = {
        {size_answer("200 OK", {{"Content-Length", length}}), "Server declared an unreadable Content-Length"},
        {size_answer("206 Partial Content",
                     {{"Content-Length", "1"}, {"Content-Range", std::string("bytes 0-0/") + length}}),
         "Server declared an unreadable Content-Range"},
    };
    for (const auto& [handler, text] : answers) {
      ScriptServer server(handler);
      const auto path = dir.write("video.mp4", std::string(900, 'a'));
      const Answer answer = verify(path, server.url());
      EXPECT_FALSE(answer.ok) << answer.value;
      EXPECT_EQ(answer.value, text);
    }
  }
}

// The size question ends at its time limit, as the page's own does, however
// long the store keeps silent.
TEST(DeclaredSize, EndsAtItsTimeLimit) {
  // Silent for 20 s at most, so that a question without a limit fails rather than hangs.
  ScriptServer silent([](const RawRequest&, Connection& c) {
    for (int i = 0; i < 2000 && c.wait(10ms) && !c.peer_gone(); ++i) {
    }
  });
  const auto declared = downloads::declared_size(silent.url(), 200ms);
  ASSERT_FALSE(declared.ok());
  EXPECT_EQ(declared.error().kind, downloads::SizeFailure::NoAnswer);
  EXPECT_NE(declared.error().message.find("timed out"), std::string::npos) << declared.error().message;
}

TEST_F(Verify, UnreachableLinkRejectsWithTheClientText) {
  std::string url;
  {
    ScriptServer gone(first_byte_of(0));
    url = gone.url();
  }
  const auto path = dir.write("video.mp4", "abc");
  const Answer answer = verify(path, url);
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.value.get<std::string>().find("connection refused"), std::string::npos) << answer.value;

  const Answer malformed = verify(path, "not a url");
  EXPECT_FALSE(malformed.ok);
}

// Redirects are followed a bounded number of times, and the size question
// never gains credentials on the way.
TEST_F(Verify, ARedirectLoopEndsTheSizeQuestion) {
  ScriptServer looping([](const RawRequest& r, Connection& c) {
    c.send(response_head("302 Found", {{"Location", r.target}, {"Content-Length", "0"}}));
  });
  const auto path = dir.write("video.mp4", "abc");
  const Answer answer = verify(path, looping.url());
  EXPECT_FALSE(answer.ok) << answer.value;
  const auto requests = looping.requests();
  EXPECT_GT(requests.size(), 1u);
  EXPECT_LE(requests.size(), 11u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("range"), "bytes=0-0");
    EXPECT_FALSE(request.header("authorization"));
  }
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
