/*
 * Tests how the client reads request bodies. A reader stuck on one request must not delay another
 * request on the same Client, a body sent again after a 307 must be read again from offset zero,
 * and a reader returning 0 before body_size fails the request. streamed_put builds PUTs that read
 * from a caller-owned string, and StuckRead parks one reader until the test lets it go. The last
 * test checks reason_phrase for standard and unlisted status codes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "http/client.h"
#include "http/reason_phrase.h"
#include "support/test_server.h"

namespace pellux::http {
namespace {

using namespace std::chrono_literals;
using pellux::testing::TestServer;

constexpr std::size_t kMiB = 1024 * 1024;

// A PUT whose body is read from `body` while it is sent.
Request streamed_put(const std::string& url, const std::string& body) {
  Request req;
  req.method = "PUT";
  req.url = url;
  req.body_size = body.size();
  // Captures the string by reference, so the caller must keep it alive until send returns.
  req.body_reader = [&body](std::uint64_t offset, char* buffer, std::size_t length) -> Result<std::size_t> {
    std::copy_n(body.data() + offset, length, buffer);
    return length;
  };
  return req;
}

// A read that stays stuck (as on a USB disk or a network share) until it is
// let go, or for 10 s at most.
struct StuckRead {
  std::mutex mutex;
  std::condition_variable cv;
  bool stuck = false;
  bool let_go = false;
  bool waited_it_out = false;

  void hold() {
    std::unique_lock lock(mutex);
    stuck = true;
    cv.notify_all();
    // Marks the read as stuck, wakes wait_until_stuck, then waits up to 10 s. waited_it_out is
    // true only if the full 10 s passed without release().
    waited_it_out = !cv.wait_for(lock, 10s, [this] { return let_go; });
  }
  void wait_until_stuck() {
    std::unique_lock lock(mutex);
    // Returns once hold() has begun, or after 10 s.
    cv.wait_for(lock, 10s, [this] { return stuck; });
  }
  void release() {
    std::lock_guard lock(mutex);
    let_go = true;
    cv.notify_all();
  }
};

TEST(HttpReadAhead, ASlowBodyReadHoldsUpOnlyItsOwnRequest) {
  std::mutex mutex;
  std::map<std::string, std::size_t> received;
  // In this file a server comes after what its handlers use, so that it
  // stops before that goes, even when a test ends early.
  TestServer server;
  // The regex captures the last path segment, so "/slow" is recorded under "slow".
  server.http().Put(R"(/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    received[req.matches[1]] = req.body.size();
    res.status = 200;
  });
  server.start();
  Client client(ClientOptions{});

  StuckRead disk;
  const std::string slow_body(4 * kMiB, 's');
  Request slow;
  slow.method = "PUT";
  slow.url = server.url("/slow");
  slow.body_size = slow_body.size();
  slow.body_reader = [&](std::uint64_t offset, char* buffer, std::size_t length) -> Result<std::size_t> {
    // The read at offset 0 goes through so the request starts; the next one parks until release.
    if (offset > 0 && !disk.let_go) disk.hold();
    std::copy_n(slow_body.data() + offset, length, buffer);
    return length;
  };
  std::optional<HttpResult<Response>> slow_result;
  std::thread slow_sender([&] { slow_result = client.send(slow); });
  // The fast request is sent only after the slow one is parked inside its reader.
  disk.wait_until_stuck();

  const std::string fast_body(16 * kMiB, 'f');
  auto fast_result = client.send(streamed_put(server.url("/fast"), fast_body));
  // Released only after the fast request returns. Had the fast one waited on the parked read,
  // hold() would have run out its 10 s first.
  disk.release();
  slow_sender.join();

  ASSERT_TRUE(fast_result.ok()) << fast_result.error().message;
  EXPECT_FALSE(disk.waited_it_out) << "the other request waited for the stuck read";
  ASSERT_TRUE(slow_result && slow_result->ok());
  EXPECT_EQ(received["fast"], fast_body.size());
  EXPECT_EQ(received["slow"], slow_body.size());
}

TEST(HttpReadAhead, ABodySentAgainAfterARedirectStartsOverFromItsFirstByte) {
  std::string stored;
  TestServer server;
  server.http().Put("/old", [](const httplib::Request&, httplib::Response& res) {
    // A 307 keeps method and body, so the client must send the whole PUT again to /new.
    res.status = 307;
    res.set_header("Location", "/new");
  });
  server.http().Put("/new", [&](const httplib::Request& req, httplib::Response& res) {
    stored = req.body;
    res.status = 200;
  });
  server.start();
  Client client(ClientOptions{});

  std::string body(5 * kMiB + 3, '\0');
  // i * 131 % 251 makes the bytes depend on position, so a resend that did not start at byte 0
  // would store different content.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 % 251);
  auto res = client.send(streamed_put(server.url("/old"), body));
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->status, 200);
  // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing 5 MiB of bytes.
  EXPECT_TRUE(stored == body) << "stored " << stored.size() << " bytes";
}

TEST(HttpReadAhead, AReadThatEndsEarlyEndsTheRequest) {
  TestServer server;
  server.http().Put("/put", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  server.start();
  Client client(ClientOptions{});
  Request req;
  req.method = "PUT";
  req.url = server.url("/put");
  req.body_size = 3 * kMiB;
  req.body_reader = [](std::uint64_t offset, char*, std::size_t length) -> Result<std::size_t> {
    // Returns 0 from 2 MiB on, short of the 3 MiB declared, which must fail with this exact text.
    return offset >= 2 * kMiB ? 0 : length;
  };
  auto res = client.send(req);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Callback);
  EXPECT_EQ(res.error().message, "unexpected end of request body");
}

TEST(ReasonPhrase, StandardCodesHaveTheirPhraseAndOthersNone) {
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(403), "Forbidden");
  EXPECT_EQ(reason_phrase(425), "Too Early");
  EXPECT_EQ(reason_phrase(511), "Network Authentication Required");
  EXPECT_EQ(reason_phrase(100), "Continue");
  EXPECT_EQ(reason_phrase(599), std::nullopt);
  EXPECT_EQ(reason_phrase(0), std::nullopt);
  // Unlisted codes, including 0 and negative ones, give nullopt rather than a phrase.
  EXPECT_EQ(reason_phrase(-1), std::nullopt);
}

}  // namespace
}  // namespace pellux::http
