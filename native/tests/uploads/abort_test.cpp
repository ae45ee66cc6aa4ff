/*
 * Tests the abort_upload command against a local HTTP server that records each request and picks
 * its reply from the bearer token. Any server answer makes the command return true. A non-success
 * status also writes one warning line to stderr, with control bytes in the server body and the
 * upload id escaped. Only a failure to get any response, or an invalid argument, makes the command
 * refuse.
 */
#include "support/raw_server.h"
#include "uploads/storage_fixture.h"

namespace pellux::testing {
namespace {

struct SeenAbort {
  std::string method, path, authorization, content_type, body;
};

// Terminal escapes, a bell, a forged second line, a tab, DEL and a C1 control
// beside text that is to stay as it is.
const std::string kControlBody =
    "\x1b[2J\x1b]0;title\x07"
    "denied\r\n[abort_upload] forged\tline\x7f \xC2\x9B"
    "31m caf\xC3\xA9 \xE2\x82\xAC \\n";

class AbortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty error handler leaves each error response with just the status and body the route
    // set.
    api.http().set_error_handler([](const httplib::Request&, httplib::Response&) {});
    // The pattern also matches a path with a doubled slash, which the trailing-slash test uses.
    api.http().Post(R"(.*/abort)", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // Handlers run on the server's threads, so each recording is appended under the mutex.
        std::lock_guard lock(mutex);
        seen.push_back({req.method, req.path, req.get_header_value("Authorization"),
                        req.get_header_value("Content-Type"), req.body});
      }
      const std::string mode = req.get_header_value("Authorization").substr(7);  // after "Bearer "
      if (mode == "ok") res.set_content("{\"ok\":true}", "application/json");
      if (mode == "no-content") res.status = 204;
      if (mode == "not-found") {
        res.status = 404;
        res.set_content("{\"error\":\"not found\"}", "application/json");
      }
      // The body is 1,000 bytes: 299 ASCII bytes, one three-byte character, then 698 more. The
      // expected warning keeps only the 299 bytes, showing that the cut falls before the character
      // rather than inside it.
      if (mode == "long") {
        res.status = 500;
        res.set_content(std::string(299, 'e') + "\xE2\x82\xAC" + std::string(698, 'f'), "text/plain");
      }
      if (mode == "controls") {
        res.status = 403;
        res.set_content(kControlBody, "text/plain");
      }
    });
    api.start();
  }

  // Captures stderr around the call and wraps a refusal as {"rejected": text}, so either outcome
  // compares as a single json value.
  json call(const std::string& upload_id, const std::string& api_url, const std::string& token,
            std::string& err) {
    ::testing::internal::CaptureStderr();
    const auto got =
        runner.call("abort_upload", {{"uploadId", upload_id}, {"apiUrl", api_url}, {"sessionToken", token}});
    err = ::testing::internal::GetCapturedStderr();
    return got.ok ? got.value : json{{"rejected", got.value}};
  }

  TestServer api;
  std::mutex mutex;
  std::vector<SeenAbort> seen;
  CommandRunner runner{upload_table()};
};

TEST_F(AbortTest, AnyResponseAnswersTrueAndRefusalsLeaveOneWarningLine) {
  const std::string api_url = "http://127.0.0.1:" + std::to_string(api.port());
  struct Case {
    std::string token;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"ok", ""},
      {"no-content", ""},
      {"not-found",
       "[abort_upload] Warning: server returned 404 Not Found for upload up-1: {\"error\":\"not found\"}\n"},
      {"long", "[abort_upload] Warning: server returned 500 Internal Server Error for upload up-1: " +
                   std::string(299, 'e') + "\n"},
      {"controls",
       "[abort_upload] Warning: server returned 403 Forbidden for upload up-1: "
       "\\x1b[2J\\x1b]0;title\\x07denied"
       "\\x0d\\x0a[abort_upload] forged\\x09line\\x7f \\xc2\\x9b31m caf\xC3\xA9 \xE2\x82\xAC \\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    std::string err;
    // Every case answers true, refusals included; only the warning text differs between them.
    EXPECT_EQ(call("up-1", api_url, c.token, err), true);
    EXPECT_EQ(err, c.warning);
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), cases.size());
  // Only the first request's shape is checked: a JSON POST to the abort path with the token as
  // bearer and the upload id in the body.
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/videos/chunked-upload/abort");
  EXPECT_EQ(seen[0].authorization, "Bearer ok");
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].body, "{\"uploadId\":\"up-1\"}");
}

TEST_F(AbortTest, TheUploadIdInTheWarningHasItsControlsEscaped) {
  std::string err;
  // The id carries an escape sequence and a line break, which would otherwise start a forged
  // second log line.
  EXPECT_EQ(call("up-\x1b[2J\r\nforged", "http://127.0.0.1:" + std::to_string(api.port()), "not-found", err),
            true);
  EXPECT_EQ(err,
            "[abort_upload] Warning: server returned 404 Not Found for upload up-\\x1b[2J\\x0d\\x0aforged: "
            "{\"error\":\"not found\"}\n");
}

TEST_F(AbortTest, BaseWithTrailingSlashIsJoinedAsItIs) {
  std::string err;
  EXPECT_EQ(call("up-2", "http://127.0.0.1:" + std::to_string(api.port()) + "/", "ok", err), true);
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 1u);
  // The base is joined as given, without removing a slash, so the path starts with two.
  EXPECT_EQ(seen[0].path, "//api/videos/chunked-upload/abort");
}

TEST_F(AbortTest, BodyThatCannotBeReadLeavesTheWarningWithNothingAfterTheColon) {
  // The reply promises 100 body bytes but sends 7, then the connection closes when the handler
  // returns, so the body is never complete.
  RawServer broken([](int fd) {
    RawServer::read_request_head(fd);
    RawServer::write_all(fd, "HTTP/1.1 410 Gone\r\nContent-Length: 100\r\n\r\npartial");
  });
  std::string err;
  EXPECT_EQ(call("up-3", "http://127.0.0.1:" + std::to_string(broken.port()), "t", err), true);
  EXPECT_EQ(err, "[abort_upload] Warning: server returned 410 Gone for upload up-3: \n");
}

TEST_F(AbortTest, AnArgumentErrorNeverQuotesTheSessionToken) {
  const std::string url = "http://127.0.0.1:" + std::to_string(api.port());
  const Answer refused = runner.call(
      "abort_upload",
      {{"uploadId", "up-5"}, {"apiUrl", url}, {"sessionToken", "tok-secret" + std::string(1, '\0')}});
  EXPECT_FALSE(refused.ok);
  // The message prints "(hidden)" where the token's value would appear.
  EXPECT_EQ(
      refused.value,
      "invalid args `sessionToken` for command `abort_upload`: invalid value: string (hidden), expected a "
      "string without NUL bytes");
  std::lock_guard lock(mutex);
  // Nothing reached the server.
  EXPECT_TRUE(seen.empty());
}

TEST_F(AbortTest, NoResponseFailsWithTheAbortText) {
  TestServer gone;
  // The server is started and then stopped, so connecting to its port is refused.
  gone.start();
  const std::string url = "http://127.0.0.1:" + std::to_string(gone.port());
  gone.stop();
  std::string err;
  EXPECT_EQ(call("up-4", url, "t", err),
            (json{{"rejected", "Abort request failed: tcp connect error: connection refused"}}));
  // An unsupported scheme also fails before any response; only the start of its text is fixed.
  const auto odd = call("up-4", "ftp://127.0.0.1:1", "t", err);
  ASSERT_TRUE(odd.contains("rejected"));
  EXPECT_TRUE(odd["rejected"].get<std::string>().starts_with("Abort request failed: ")) << odd;
  // Failures without a response print no warning; err here holds the second call's output.
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace pellux::testing
