/*
 * Tests the chunk upload commands. These read a byte range of a file, either by path or through a
 * handle from open_upload_file, PUT it to a storage URL, and answer the ETag the storage returns.
 * The fixture writes a ten-byte file and starts Storage, whose recorded PUTs let tests compare
 * bodies and lengths. Some tests run their own servers to control headers, statuses, pacing or raw
 * bytes. Cases cover range checks, ETag parsing, refusal texts, Content-Type, failures before any
 * response, concurrent chunks on one handle, a file changing under its handle, connection reuse
 * and the separate B2 client.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <limits>

#include "support/raw_server.h"
#include "uploads/storage_fixture.h"

namespace pellux::testing {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
const std::string kContent = "0123456789";

class ChunkTest : public ::testing::Test {
 protected:
  void SetUp() override { storage.start(); }

  std::string open_handle(const std::string& path) {
    auto opened = runner.call("open_upload_file", {{"filePath", path}});
    // On failure the test is marked failed, and value() gives an empty id because handleId is
    // missing.
    EXPECT_TRUE(opened.ok) << opened.value;
    return opened.value.value("handleId", "");
  }

  TempDir dir;
  // dir is declared first, so it already exists when this initializer writes the file.
  std::string file = dir.write("video.bin", kContent).string();
  Storage storage;
  CommandRunner runner{upload_table()};
};

struct RangeCase {
  std::uint64_t offset;
  std::uint64_t length;
  bool fits;
};

TEST_F(ChunkTest, RangeIsTestedWithoutOverflowAgainstTheSizeBothCommandsUse) {
  // The file is 10 bytes, so a range fits when offset + length <= 10. Several cases overflow a
  // 64-bit sum: {1, kMax} wraps to 0, {kMax, 2} to 1 and {10, kMax - 9} to 0. A plain sum check
  // would pass all three.
  const RangeCase cases[] = {
      {0, 10, true},  {3, 4, true},     {10, 0, true},    {0, 11, false},      {9, 2, false},
      {11, 0, false}, {1, kMax, false}, {kMax, 2, false}, {kMax, kMax, false}, {10, kMax - 9, false},
  };
  const std::string handle = open_handle(file);
  std::size_t expected_puts = 0;
  for (const auto& c : cases) {
    // Each case runs through both commands, by path and by handle, and they must give the same
    // answer.
    for (const std::string key : {"filePath", "handleId"}) {
      const std::string source = key == "filePath" ? file : handle;
      const auto got = runner.call(key == "filePath" ? "upload_chunk_to_url" : "upload_chunk_from_handle",
                                   chunk_args(key, source, c.offset, c.length, storage.url("/ok")));
      SCOPED_TRACE(key + " offset=" + std::to_string(c.offset) + " length=" + std::to_string(c.length));
      if (c.fits) {
        ASSERT_TRUE(got.ok) << got.value;
        EXPECT_EQ(got.value, (json{{"etag", "etag-ok"}}));
        // Only fitting ranges send a PUT, so the recorded PUTs are matched in order against this
        // running count.
        const auto put = storage.puts().at(expected_puts++);
        EXPECT_EQ(put.body, kContent.substr(c.offset, c.length));
        EXPECT_EQ(put.content_length, std::to_string(c.length));
      } else {
        EXPECT_FALSE(got.ok);
        // The refusal echoes both requested numbers as given, next to the file size of 10.
        EXPECT_EQ(got.value, "Chunk range exceeds file size: offset=" + std::to_string(c.offset) +
                                 ", length=" + std::to_string(c.length) + ", fileSize=10");
      }
    }
  }
  // No refused range reached the storage.
  EXPECT_EQ(storage.puts().size(), expected_puts);
}

struct EtagCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> headers;
  int status;
  std::optional<std::string> etag;  // none: the no-ETag text
};

TEST_F(ChunkTest, EtagIsTheFirstHeaderOfVisibleAsciiWithQuotesStrippedAtBothEnds) {
  // Quotes are stripped from both ends however many there are, while inner quotes and tabs stay. A
  // value that ends up empty, or that holds non-ASCII or other control bytes, is unusable. Only
  // the first ETag header counts, so an unusable first one fails even when a second is fine.
  // Lower-case names and the 201 and 204 statuses are accepted.
  const std::vector<EtagCase> cases = {
      {"quoted", {{"ETag", "\"abc123\""}}, 200, "abc123"},
      {"unquoted", {{"ETag", "abc123"}}, 200, "abc123"},
      {"weak", {{"ETag", "W/\"abc\""}}, 200, "W/\"abc"},
      {"many-quotes", {{"ETag", "\"\"\"abc\"\""}}, 200, "abc"},
      {"inner-quote", {{"ETag", "\"a\"b\""}}, 200, "a\"b"},
      {"inner-tab", {{"ETag", "\"a\tb\""}}, 200, "a\tb"},
      {"lower-case-name", {{"etag", "\"low\""}}, 200, "low"},
      {"first-of-two", {{"ETag", "\"first\""}, {"ETag", "\"second\""}}, 200, "first"},
      {"no-content", {{"ETag", "\"nc\""}}, 204, "nc"},
      {"created", {{"ETag", "\"made\""}}, 201, "made"},
      {"only-quotes", {{"ETag", "\"\"\"\""}}, 200, std::nullopt},
      {"non-ascii", {{"ETag", "\"caf\xC3\xA9\""}}, 200, std::nullopt},
      {"control-byte", {{"ETag", "\"a\x01z\""}}, 200, std::nullopt},
      {"first-unusable", {{"ETag", "\"\xC3\xA9\""}, {"ETag", "\"fine\""}}, 200, std::nullopt},
      {"absent", {}, 200, std::nullopt},
  };
  TestServer server;
  for (const auto& c : cases) {
    // Each route captures its case by value, so the handler depends on nothing that lives in the
    // loop.
    server.http().Put("/etag/" + c.name, [c](const httplib::Request&, httplib::Response& res) {
      for (const auto& [name, value] : c.headers) res.headers.emplace(name, value);
      res.status = c.status;
    });
  }
  server.start();
  const std::string handle = open_handle(file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = runner.call("upload_chunk_from_handle",
                                 chunk_args("handleId", handle, 2, 5, server.url("/etag/" + c.name)));
    if (c.etag) {
      ASSERT_TRUE(got.ok) << got.value;
      EXPECT_EQ(got.value, (json{{"etag", *c.etag}}));
    } else {
      EXPECT_FALSE(got.ok);
      // The failure text names the range that was sent.
      EXPECT_EQ(got.value, "No ETag returned from S3 for chunk (offset=2, len=5)");
    }
  }
}

struct RefusalCase {
  std::string name;
  int status;
  std::string content_type;
  std::string body;
  std::string shown;
};

TEST_F(ChunkTest, RefusalNamesTheStatusAndShowsTheBodyCutAtACharacterBoundary) {
  // The 2,000 bytes hold a two-byte character at bytes 499 and 500. A 500-byte cut would split it,
  // so the shown text stops after the 499 a's; the all-ASCII body shows exactly 500 bytes.
  std::string long_body = std::string(499, 'a') + "\xC3\xA9" + std::string(1499, 'b');  // 2,000 bytes
  std::string ascii_body(2000, 'x');
  // The body is read using its declared charset. An ISO-8859-1 byte is shown in its UTF-8 form, an
  // invalid UTF-8 byte is replaced, and an unknown charset leaves the text unchanged.
  const std::vector<RefusalCase> cases = {
      {"forbidden-multibyte", 403, "application/xml", long_body, std::string(499, 'a')},
      {"forbidden-ascii", 403, "application/xml", ascii_body, std::string(500, 'x')},
      {"unavailable", 503, "text/plain", "<Error>SlowDown</Error>", "<Error>SlowDown</Error>"},
      {"server-error-empty", 500, "text/plain", "", ""},
      {"latin1", 404, "text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
      {"bad-utf8", 400, "text/plain", "a\xFFz", "a\xEF\xBF\xBDz"},
      {"unknown-charset", 409, "text/plain; charset=\"x-nothing\"", "plain", "plain"},
  };
  TestServer server;
  for (const auto& c : cases) {
    server.http().Put("/refuse/" + c.name, [c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, c.content_type.c_str());
    });
  }
  server.start();
  // The reason phrase after the status code is part of the expected text.
  const std::map<int, std::string> lines = {
      {403, "403 Forbidden"}, {503, "503 Service Unavailable"}, {500, "500 Internal Server Error"},
      {404, "404 Not Found"}, {400, "400 Bad Request"},         {409, "409 Conflict"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = runner.call("upload_chunk_to_url",
                                 chunk_args("filePath", file, 0, 10, server.url("/refuse/" + c.name)));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value,
              "S3 upload returned HTTP " + lines.at(c.status) + " for chunk (offset=0, len=10): " + c.shown);
  }
}

TEST_F(ChunkTest, ContentTypeIsSentAsGivenOrAsOctetStream) {
  // Raw heads, because an HTTP server library drops a header with an empty value.
  std::mutex mutex;
  std::vector<std::string> heads;
  // The handler reads the head and all 10 body bytes before answering, so the client has finished
  // sending when the reply comes.
  RawServer raw([&](int fd) {
    std::string head = RawServer::read_request_head(fd);
    char body[10];
    for (std::size_t got = 0; got < sizeof body;) {
      const ssize_t n = ::read(fd, body + got, sizeof body - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    {
      std::lock_guard lock(mutex);
      heads.push_back(std::move(head));
    }
    RawServer::write_all(
        fd, "HTTP/1.1 200 OK\r\nETag: \"raw\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  // A missing field and null both fall back to application/octet-stream, while an empty string is
  // sent as an empty header value.
  const std::vector<std::pair<json, std::string>> cases = {
      {json(), "\r\nContent-Type: application/octet-stream\r\n"},  // absent
      {json(nullptr), "\r\nContent-Type: application/octet-stream\r\n"},
      {json("video/mp4"), "\r\nContent-Type: video/mp4\r\n"},
      {json(""), "\r\nContent-Type:\r\n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto args = chunk_args("filePath", file, 0, 10, raw.url("/put"));
    // Case 0 leaves the field out entirely.
    if (i > 0) args["contentType"] = cases[i].first;
    const auto got = runner.call("upload_chunk_to_url", args);
    ASSERT_TRUE(got.ok) << got.value;
    std::lock_guard lock(mutex);
    ASSERT_EQ(heads.size(), i + 1);
    EXPECT_NE(heads[i].find(cases[i].second), std::string::npos) << heads[i];
    // Every case also sends the range length, 10, as Content-Length.
    EXPECT_NE(heads[i].find("\r\nContent-Length: 10\r\n"), std::string::npos) << heads[i];
  }
}

// Every case fails before any response arrives, and the expected texts say which stage stopped it.
TEST_F(ChunkTest, FailuresBeforeAnyResponseHaveTheirTexts) {
  TestServer stopped;
  stopped.start();
  const std::string refused_url = stopped.url("/gone");
  stopped.stop();
  const std::string target = (dir / "written-by-put").string();

  struct Case {
    std::string command;
    json args;
    std::string text;  // exact, or a prefix when it ends with "*"
  };
  const std::string handle = open_handle(file);
  auto injected_type = chunk_args("handleId", handle, 0, 10, storage.url("/ok"));
  // A line break in the content type is refused before sending, rather than being allowed to add a
  // header of its own.
  injected_type["contentType"] = "text/plain\r\nX-Injected: 1";
  const std::vector<Case> cases = {
      {"upload_chunk_to_url", chunk_args("filePath", (dir / "missing").string(), 0, 1, storage.url("/ok")),
       "Cannot open file: No such file or directory (os error 2) \u2014 does it still exist?"},
      {"upload_chunk_from_handle", chunk_args("handleId", "upload_handle_999", 0, 1, storage.url("/ok")),
       "Upload handle not found: upload_handle_999. File may have been closed or session expired."},
      {"upload_chunk_to_url", chunk_args("filePath", dir.path().string(), 0, 1, storage.url("/ok")),
       "Not a regular file: " + dir.path().string()},
      {"upload_chunk_to_url", chunk_args("filePath", file, 0, 10, "not a url at all"),
       "Upload request failed: *"},
      {"upload_chunk_from_handle", chunk_args("handleId", handle, 0, 10, "http://[::1"),
       "Upload request failed: *"},
      {"upload_chunk_from_handle", chunk_args("handleId", handle, 0, 10, "file://" + target),
       "Upload request failed: *"},
      {"upload_chunk_from_handle", chunk_args("handleId", handle, 0, 10, refused_url),
       "Upload request failed: tcp connect error: connection refused"},
      {"upload_chunk_from_handle", injected_type,
       "Upload request failed: invalid header Content-Type: a line break or NUL in its name or value"},
      {"upload_chunk_from_handle",
       chunk_args("handleId", handle, 0, 10, storage.url("/ok") + "\r\nX-Injected: 1"),
       "Upload request failed: *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto got = runner.call(c.command, c.args);
    ASSERT_FALSE(got.ok);
    ASSERT_TRUE(got.value.is_string());
    // A trailing '*' means only the text before it is fixed.
    if (c.text.ends_with('*')) {
      EXPECT_TRUE(got.value.get<std::string>().starts_with(c.text.substr(0, c.text.size() - 1))) << got.value;
    } else {
      EXPECT_EQ(got.value, c.text);
    }
  }
  // No failing case wrote the target or reached the storage.
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(storage.puts().empty());
}

TEST_F(ChunkTest, ChunksOfOneHandleSentAtOnceEachCarryExactlyTheirOwnRange) {
  std::string content;
  // The content is 64 KiB of letters, exactly sixteen 4 KiB chunks.
  for (int i = 0; i < 64 * 1024; ++i) content.push_back(static_cast<char>('a' + (i * 7 + i / 26) % 26));
  const std::string path = dir.write("shared.bin", content).string();
  const std::string handle = open_handle(path);
  std::vector<std::future<Answer>> calls;
  // All sixteen calls start before any is awaited, so they use the handle at the same time; the
  // transfer id alternates between two values.
  for (int i = 0; i < 16; ++i) {
    auto args = chunk_args("handleId", handle, static_cast<std::uint64_t>(i) * 4096, 4096,
                           storage.url("/ok?chunk=" + std::to_string(i)));
    args["transferId"] = i % 2 ? "odd" : "even";
    calls.push_back(runner.start("upload_chunk_from_handle", args));
  }
  for (auto& call : calls) {
    const auto answer = call.get();
    EXPECT_TRUE(answer.ok) << answer.value;
  }
  const auto puts = storage.puts();
  ASSERT_EQ(puts.size(), 16u);
  for (const auto& put : puts) {
    // PUTs may arrive in any order, so the chunk index travels in the query string and selects the
    // expected range.
    const int i = std::stoi(put.query.at("chunk"));
    EXPECT_EQ(put.body, content.substr(static_cast<std::size_t>(i) * 4096, 4096)) << i;
  }
}

TEST_F(ChunkTest, HandleKeepsTheSizeOfItsOpeningAndReadsFailOnceTheFileShrank) {
  const std::string handle = open_handle(file);
  // The handle recorded 10 bytes when it was opened, so the range check passes for offset 0,
  // length 10, but the read reaches the end of the file after 5 bytes.
  ASSERT_EQ(::truncate(file.c_str(), 5), 0);
  const auto shrunk =
      runner.call("upload_chunk_from_handle", chunk_args("handleId", handle, 0, 10, storage.url("/ok")));
  EXPECT_FALSE(shrunk.ok);
  EXPECT_EQ(shrunk.value, "Read failed (offset=0, length=10): unexpected end of file");
  EXPECT_TRUE(storage.puts().empty());
  // A range inside the remaining 5 bytes still reads: offset 1, length 4 gives "1234".
  const auto within =
      runner.call("upload_chunk_from_handle", chunk_args("handleId", handle, 1, 4, storage.url("/ok")));
  EXPECT_TRUE(within.ok) << within.value;
  EXPECT_EQ(storage.puts().at(0).body, "1234");
}

// A storage that takes the body slowly, so that the test can act while the
// chunk is still being read from the file.
class SlowReader {
 public:
  // Declared before the server, so that the server stops before this goes.
  void install(TestServer& server) {
    // The content reader blocks in its first callback until the gate opens, which leaves the
    // client partway through sending.
    server.http().Put("/slow", [this](const httplib::Request&, httplib::Response& res,
                                      const httplib::ContentReader& content) {
      content([this](const char* data, std::size_t len) {
        received.append(data, len);
        // Only the call that flips started waits; later callbacks go straight through.
        if (!started.exchange(true)) may_go_on.wait();
        return true;
      });
      res.set_header("ETag", "\"slow\"");
    });
  }
  std::atomic<bool> started{false};
  Gate may_go_on;
  std::string received;
};

TEST_F(ChunkTest, ReadFailureWhileSendingEndsTheRequestWithTheReadText) {
  // The file is 64 MiB, made by truncating an empty file up to that size.
  constexpr std::uint64_t kSize = 64ull << 20;
  const std::string big = (dir / "big.bin").string();
  { std::ofstream(big).close(); }
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kSize)), 0);
  SlowReader slow;
  TestServer server;
  slow.install(server);
  server.start();
  auto pending =
      runner.start("upload_chunk_to_url", chunk_args("filePath", big, 0, kSize, server.url("/slow")));
  ASSERT_TRUE(eventually([&] { return slow.started.load(); }));
  // The file shrinks to nothing while the server holds the request, so the next read fails. The
  // text gives 64 << 20 = 67108864 as both the length and the file size.
  ASSERT_EQ(::truncate(big.c_str(), 0), 0);
  slow.may_go_on.open();
  const auto got = pending.get();
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.value, "Read failed (offset=0, length=67108864, fileSize=67108864): unexpected end of file");
}

TEST_F(ChunkTest, HandleClosedWhileItsChunkIsSentStillSendsThatChunkWhole) {
  const std::string payload(8 << 20, 'p');
  const std::string path = dir.write("payload.bin", payload).string();
  const std::string handle = open_handle(path);
  SlowReader slow;
  TestServer server;
  slow.install(server);
  server.start();
  auto pending = runner.start("upload_chunk_from_handle",
                              chunk_args("handleId", handle, 0, payload.size(), server.url("/slow")));
  ASSERT_TRUE(eventually([&] { return slow.started.load(); }));
  // Closing answers true while that chunk is still being sent.
  EXPECT_EQ(runner.call("close_upload_file", {{"handleId", handle}}).value, true);
  slow.may_go_on.open();
  const auto got = pending.get();
  EXPECT_TRUE(got.ok) << got.value;
  // The server received every byte even though the handle closed partway through.
  EXPECT_EQ(slow.received, payload);
  const auto later =
      runner.call("upload_chunk_from_handle", chunk_args("handleId", handle, 0, 1, server.url("/slow")));
  // Once closed, the handle is unknown to any later call.
  EXPECT_EQ(later.value,
            "Upload handle not found: " + handle + ". File may have been closed or session expired.");
}

TEST_F(ChunkTest, ConsecutiveChunksToOneStorageHostShareOneConnection) {
  const std::string payload(50 * 1024, 'c');
  const std::string path = dir.write("fifty.bin", payload).string();
  const std::string handle = open_handle(path);
  for (int i = 0; i < 50; ++i) {
    auto args =
        chunk_args("handleId", handle, static_cast<std::uint64_t>(i) * 1024, 1024, storage.url("/ok"));
    args["transferId"] = "reuse";
    ASSERT_TRUE(runner.call("upload_chunk_from_handle", args).ok) << i;
  }
  EXPECT_EQ(storage.puts().size(), 50u);
  // connection_count counts distinct client address and port pairs, so 1 means every PUT reused
  // the first connection.
  EXPECT_EQ(storage.server.connection_count(), 1u);
}

TEST_F(ChunkTest, B2UrlsGoThroughTheirOwnClient) {
  // Each client keeps its own pool, so the connections show which client sent.
  const std::string b2_url = storage.url("/ok?redirect=https://f004.backblazeb2.com/x");
  // The same host, spelled in upper case.
  const std::string upper_url = storage.url("/ok?redirect=https://f004.BACKBLAZEB2.COM/x");
  const std::string main_url = storage.url("/ok");
  ASSERT_TRUE(runner.call("upload_chunk_to_url", chunk_args("filePath", file, 0, 10, main_url)).ok);
  EXPECT_EQ(storage.server.connection_count(), 1u);
  ASSERT_TRUE(runner.call("upload_chunk_to_url", chunk_args("filePath", file, 0, 10, b2_url)).ok);
  // A second connection appears, so the B2 URL did not reuse the main client's pooled connection.
  EXPECT_EQ(storage.server.connection_count(), 2u);
  ASSERT_TRUE(runner.call("upload_chunk_to_url", chunk_args("filePath", file, 0, 10, upper_url)).ok);
  ASSERT_TRUE(runner.call("upload_chunk_to_url", chunk_args("filePath", file, 0, 10, b2_url)).ok);
  // The count is still two, so neither of the last two calls opened a new connection.
  EXPECT_EQ(storage.server.connection_count(), 2u);
}

}  // namespace
}  // namespace pellux::testing
