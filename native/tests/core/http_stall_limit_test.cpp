#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/throttling_relay.h"
#include "http/client.h"
#include "support/raw_server.h"
#include "support/test_server.h"

namespace pellux::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pellux::testing::LinkDirection;
using pellux::testing::RawServer;
using pellux::testing::TestServer;
using pellux::testing::ThrottlingRelay;

constexpr std::size_t kMiB = 1024 * 1024;

// A storage that keeps what it was sent and answers with an ETag.
struct Storage {
  // Before the server, whose handler writes it until the server is stopped.
  std::string received;
  TestServer server;
  Storage() {
    server.http().Put("/chunk", [this](const httplib::Request& req, httplib::Response& res) {
      received = req.body;
      res.set_header("ETag", "\"stored\"");
      res.status = 200;
    });
    server.start();
  }
};

Request chunk_put(const std::string& url, const std::string& body, TimeLimit limit) {
  Request req;
  req.method = "PUT";
  req.url = url;
  req.body_size = body.size();
  req.body_reader = [&body](std::uint64_t offset, char* buffer, std::size_t length) -> Result<std::size_t> {
    std::copy_n(body.data() + offset, length, buffer);
    return length;
  };
  req.time_limit = limit;
  return req;
}

ClientOptions limited_to(std::chrono::milliseconds limit) {
  ClientOptions options;
  options.total_timeout = limit;
  return options;
}

TEST(HttpStallLimit, ChunkThatTakesLongerThanTheLimitButKeepsMovingSucceeds) {
  Storage storage;
  ThrottlingRelay link(storage.server.port(), LinkDirection::at_rate(8 * kMiB));
  // Bytes count as sent once the kernel takes them, and on loopback it takes
  // up to 4 MiB ahead of the link: the limit leaves room for those to drain
  // and for the storage to answer on a busy machine (half a second of
  // draining, then seconds to spare).
  Client client(limited_to(4s));
  const std::string body(64 * kMiB, 'c');

  const auto start = Clock::now();
  auto res = client.send(chunk_put(link.url("/chunk"), body, TimeLimit::WhileStalled));
  const auto took = Clock::now() - start;

  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(storage.received == body);
  EXPECT_GT(took, 4s) << "the link was not slow enough to prove anything";
}

TEST(HttpStallLimit, OrdinaryRequestsKeepTheirWholeExchangeLimit) {
  Storage storage;
  ThrottlingRelay link(storage.server.port(), LinkDirection::at_rate(4 * kMiB));
  Client client(limited_to(300ms));
  const std::string body(4 * kMiB, 'c');

  auto res = client.send(chunk_put(link.url("/chunk"), body, TimeLimit::WholeExchange));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Timeout);
  EXPECT_NE(res.error().message.find("timed out"), std::string::npos) << res.error().message;
}

TEST(HttpStallLimit, ChunkOnALinkThatStopsFailsAfterTheLimitWithTheByteCounts) {
  Storage storage;
  ThrottlingRelay link(storage.server.port(), LinkDirection::stopping_after(1 * kMiB));
  Client client(limited_to(300ms));
  const std::string body(16 * kMiB, 'c');

  const auto start = Clock::now();
  auto res = client.send(chunk_put(link.url("/chunk"), body, TimeLimit::WhileStalled));
  const auto took = Clock::now() - start;

  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Timeout);
  const std::string& text = res.error().message;
  EXPECT_EQ(text.rfind("operation timed out: no byte moved in either direction for 300 ms; sent ", 0), 0u)
      << text;
  EXPECT_NE(text.find(" of 16777216 bytes, received 0 bytes"), std::string::npos) << text;
  EXPECT_EQ(text.find("sent 16777216 "), std::string::npos) << text;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 10s);
  EXPECT_LE(link.passed_up(), 1 * kMiB);
}

// The server sends the body itself, a piece at a time with pauses far
// shorter than the read limit, so the download lasts over three limits
// whatever the machine's load (a busy machine only makes pauses longer) and
// only a delay of most of a second between two pieces could look like a stall.
TEST(HttpStallLimit, DownloadThatKeepsMovingOutlastsItsReadLimit) {
  constexpr int kPieces = 32;
  constexpr auto kPause = 100ms;
  const std::string piece(16 * 1024, 'd');
  // Before the server, whose handler reads it until the server is gone.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPieces * piece.size()) + "\r\n\r\n";
  RawServer paced([&](int fd) {
    RawServer::read_request_head(fd);
    RawServer::write_all(fd, head);
    for (int i = 0; i < kPieces; ++i) {
      if (i > 0) std::this_thread::sleep_for(kPause);
      RawServer::write_all(fd, piece);
    }
  });
  ClientOptions options;
  options.read_timeout = 1s;
  Client client(options);

  Request req;
  req.url = paced.url("/video");
  const auto start = Clock::now();
  auto res = client.send(req);
  const auto took = Clock::now() - start;
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_TRUE(res->body == std::string(kPieces * piece.size(), 'd'));
  EXPECT_GT(took, 3 * options.read_timeout);
}

TEST(HttpStallLimit, DownloadThatStopsFailsAfterItsReadLimitWithTheByteCounts) {
  std::atomic<bool> release{false};
  RawServer silent_after_a_while([&](int fd) {
    RawServer::read_request_head(fd);
    RawServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'd'));
    for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(10ms);
  });
  ClientOptions options;
  options.read_timeout = 300ms;
  Client client(options);

  Request req;
  req.url = silent_after_a_while.url("/video");
  const auto start = Clock::now();
  auto res = client.send(req);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Timeout);
  EXPECT_EQ(
      res.error().message,
      "operation timed out: no byte moved in either direction for 300 ms; sent 0 bytes, received 1000 of "
      "100000 bytes");
  EXPECT_LT(Clock::now() - start, 2s);
  release = true;
}

}  // namespace
}  // namespace pellux::http
