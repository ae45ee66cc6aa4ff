/*
 * Exercises the HTTP client against local servers: connection reuse, bodies pulled through a
 * positional reader, reader failures, task aborts, many stalled requests, streamed responses
 * stopped by a callback, a cancel racing the end of an exchange, and the kind and text of each
 * failure. TestServer runs httplib handlers that write into locals declared before it. RawServer
 * writes raw bytes to a socket, so a response can be cut short, reset, stalled or given an
 * oversized header. The last two tests check that the two shared clients are distinct, each is
 * built once with its own total timeout, and which URLs is_b2_url accepts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "http/client.h"
#include "http/shared_clients.h"
#include "runtime/task.h"
#include "support/raw_server.h"
#include "support/test_server.h"

namespace pellux::http {
namespace {

using namespace std::chrono_literals;
using pellux::testing::RawServer;
using pellux::testing::TestServer;

// Twenty PUTs in a row through the shared client must be answered over a single accepted
// connection, so the client keeps the connection open and reuses it between sends.
TEST(HttpClient, SequentialPutsReuseOneConnection) {
  std::string last_body;
  // In this file a server comes after what its handlers use, so that it
  // stops before that goes, even when a test ends early.
  TestServer server;
  server.http().Put("/chunk", [&](const httplib::Request& req, httplib::Response& res) {
    // Each request overwrites this, so after the loop it holds the body of the twentieth PUT,
    // "chunk-19".
    last_body = req.body;
    res.set_header("ETag", "\"abc\"");
    res.status = 200;
  });
  server.start();
  for (int i = 0; i < 20; ++i) {
    Request req;
    req.method = "PUT";
    req.url = server.url("/chunk");
    req.body = "chunk-" + std::to_string(i);
    auto res = get_http_client().send(req);
    ASSERT_TRUE(res.ok()) << res.error().message;
    EXPECT_EQ(res->status, 200);
    // The handler sets the header as "ETag" and the lookup asks for "etag", so find_header must
    // match names regardless of case.
    EXPECT_EQ(find_header(res->headers, "etag"), "\"abc\"");
  }
  EXPECT_EQ(last_body, "chunk-19");
  // connection_count counts connections the server accepted; a value of 1 means every one of the
  // 20 requests reused it.
  EXPECT_EQ(server.connection_count(), 1u);
}

// With body_size and body_reader set instead of body, the client pulls the bytes by offset. The
// server must receive them all with a Content-Length equal to body_size.
TEST(HttpClient, StreamedBodyIsReadPositionallyWithItsLength) {
  std::string received, length;
  TestServer server;
  server.http().Put("/put", [&](const httplib::Request& req, httplib::Response& res) {
    received = req.body;
    length = req.get_header_value("Content-Length");
    res.status = 204;
  });
  server.start();
  const std::string source(3 * 1024 * 1024 + 17, 'x');
  Request req;
  req.method = "PUT";
  req.url = server.url("/put");
  req.body_size = source.size();
  // The reader copies len bytes from offset without checking bounds, so the test also relies on
  // the client never asking past body_size.
  req.body_reader = [&](std::uint64_t offset, char* buf, std::size_t len) -> Result<std::size_t> {
    std::copy_n(source.data() + offset, len, buf);
    return len;
  };
  auto res = get_http_client().send(req);
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(received, source);
  EXPECT_EQ(length, std::to_string(source.size()));
}

TEST(HttpClient, BodyReaderFailureEndsTheRequestWithItsText) {
  TestServer server;
  server.http().Put("/put", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  server.start();
  Request req;
  req.method = "PUT";
  req.url = server.url("/put");
  // At 1 MiB, the test expects the client to need a second read at a nonzero offset, which is the
  // one that fails.
  req.body_size = 1 << 20;
  req.body_reader = [](std::uint64_t offset, char*, std::size_t len) -> Result<std::size_t> {
    // Only reads after the first fail. The error must come back with kind Callback and its text
    // unchanged.
    if (offset > 0) return make_error("Read failed (disk gone)");
    return len;
  };
  auto res = get_http_client().send(req);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Callback);
  EXPECT_EQ(res.error().message, "Read failed (disk gone)");
}

// The raw server reads the request head and never answers. abort() must free the task, and join()
// must return nullopt, in under 50 ms.
TEST(HttpClient, AbortingATaskFreesItWithin50ms) {
  std::atomic<bool> release{false};
  RawServer server([&](int fd) {
    RawServer::read_request_head(fd);
    // 500 waits of 10 ms cap the stall at about five seconds, so the server thread ends even if
    // release is never set.
    for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(10ms);
  });
  // Any single attempt can be delayed by the scheduler of a loaded machine; the
  // bound has to hold for the best of three.
  std::chrono::steady_clock::duration best = 1h;
  // Stops early once an attempt has come in under 50 ms.
  for (int attempt = 0; attempt < 3 && best >= 50ms; ++attempt) {
    auto task = runtime::spawn([url = server.url("/stall")] {
      Request req;
      req.url = url;
      return get_http_client().send(req).ok();
    });
    std::this_thread::sleep_for(100ms);  // the request is now waiting for its answer
    const auto before = std::chrono::steady_clock::now();
    // The timed span runs from abort() until join() returns, not just until abort() returns.
    task.abort();
    // nullopt means the task was aborted rather than returning its bool.
    EXPECT_EQ(task.join(), std::nullopt);
    best = std::min(best, std::chrono::steady_clock::now() - before);
  }
  // Lets every held server connection finish, now that the timing is done.
  release = true;
  EXPECT_LT(best, 50ms);
}

// 64 requests are held by the handler while a 65th goes to another path. The quick one must
// complete while the 64 still wait, so they do not use up what it needs in the runtime or the
// client.
TEST(HttpClient, SixtyFourStalledRequestsDoNotBlockAnother) {
  std::atomic<bool> release{false};
  TestServer server;
  server.http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(10ms);
    res.status = 200;
  });
  server.http().Get("/quick", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  server.start();
  std::vector<runtime::TaskHandle<long>> stalled;
  for (int i = 0; i < 64; ++i) {
    stalled.push_back(runtime::spawn([url = server.url("/stall")] {
      Request req;
      req.url = url;
      auto res = get_http_client().send(req);
      // -1 on failure makes any error show up as a mismatch against 200.
      return res.ok() ? res->status : -1L;
    }));
  }
  auto quick = runtime::spawn([url = server.url("/quick")] {
    Request req;
    req.url = url;
    auto res = get_http_client().send(req);
    return res.ok() ? res->status : -1L;
  });
  // Joined before release, while all 64 stalled requests are still held by their handler.
  EXPECT_EQ(quick.join(), 200);
  release = true;
  // Once released, each held handler sets 200.
  for (auto& t : stalled) EXPECT_EQ(t.join(), 200);
}

// stream() hands the status and headers to on_head before any body arrives, then passes the body
// in pieces to on_body. An error returned from a callback ends the transfer and becomes the
// result.
TEST(HttpClient, StreamDeliversHeadBeforeBodyAndCanStop) {
  TestServer server;
  server.http().Get("/data", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100000, 'a'), "application/octet-stream");
  });
  server.start();
  Client client(ClientOptions{});
  Request req;
  req.url = server.url("/data");
  long seen_status = 0;
  std::size_t received = 0;
  ResponseHandler handler;
  handler.on_head = [&](const ResponseHead& head) -> Status<HttpError> {
    seen_status = head.status;
    // content_length() reads the Content-Length header, which set_content fills from the
    // 100000-byte body.
    EXPECT_EQ(head.content_length(), 100000u);
    return ok_unit;
  };
  handler.on_body = [&](std::string_view piece) -> Status<HttpError> {
    received += piece.size();
    // Stops after a little over 1000 of the 100000 bytes; the returned error's message must be the
    // one stream() reports.
    if (received > 1000) return HttpError{ErrorKind::Callback, "enough"};
    return ok_unit;
  };
  auto res = client.stream(req, handler);
  // on_head ran even though the body was cut off.
  EXPECT_EQ(seen_status, 200);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().message, "enough");
}

// A cancel that comes after the client last looked for cancels but before it
// saw the exchange finished wins: an abort that has returned leaves nothing
// it covered to answer as a success. The cancel is made from the body
// callback, which runs on the client's thread while the last bytes are taken
// in, so the order is fixed without any timing.
TEST(HttpClient, ACancelBeforeTheExchangeIsSeenFinishedWins) {
  const std::string body(1000, 'b');
  TestServer server;
  server.http().Get("/data", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  server.start();
  Client client(ClientOptions{});
  Request req;
  req.url = server.url("/data");
  // The token is handed to stream(), and the body callback cancels through it.
  const auto token = std::make_shared<runtime::CancelToken>();
  std::size_t received = 0;
  ResponseHandler handler;
  handler.on_body = [&](std::string_view piece) -> Status<HttpError> {
    received += piece.size();
    // Cancels inside the on_body call that brings the 1000th and last byte, before the client can
    // see the exchange finished.
    if (received == body.size()) token->cancel();
    return ok_unit;
  };
  auto res = client.stream(req, handler, token);
  // Every byte was delivered, yet the result must be Cancelled, not a success.
  EXPECT_EQ(received, body.size());
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(res.error().message, "request cancelled");
}

// Failures are told in the plain words the page's classifiers look for.
TEST(HttpClient, FailureTexts) {
  // Promises 1000 bytes, sends only a few, then its handler ends; expected as Eof.
  RawServer cut([](int fd) {
    RawServer::read_request_head(fd);
    RawServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a little");
  });
  RawServer reset([](int fd) {
    RawServer::read_request_head(fd);
    // A partial body, then a reset 20 ms later; expected as Reset.
    RawServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial");
    std::this_thread::sleep_for(20ms);
    RawServer::reset(fd);
  });
  RawServer silent([](int fd) {
    RawServer::read_request_head(fd);
    // Sends nothing for 1500 ms, well past the 300 ms total timeout of `client`.
    std::this_thread::sleep_for(1500ms);
  });
  RawServer huge_header([](int fd) {
    RawServer::read_request_head(fd);
    // A header line of 10 << 20 bytes, which the client must refuse as too large.
    RawServer::write_all(fd, "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(10 << 20, 'a') + "\r\n\r\n");
  });
  int closed_port;
  {
    // The server is destroyed when the block ends, leaving a port the test expects nothing to
    // listen on.
    RawServer gone([](int) {});
    closed_port = gone.port();
  }
  ClientOptions short_limit;
  short_limit.total_timeout = 300ms;
  Client client(short_limit);
  // Only the silent server needs the short limit; the others must not race
  // it on a busy machine (10 MB of header takes a while to arrive).
  Client unhurried{ClientOptions{}};

  struct Case {
    std::string url;
    ErrorKind kind;
    std::string words;
    // The client each case is sent through; only the silent server uses the 300 ms one.
    Client* via;
  };
  const std::vector<Case> cases = {
      {cut.url("/"), ErrorKind::Eof, "unexpected eof", &unhurried},
      {reset.url("/"), ErrorKind::Reset, "connection reset", &unhurried},
      {silent.url("/"), ErrorKind::Timeout, "timed out", &client},
      {huge_header.url("/"), ErrorKind::Other, "response header too large", &unhurried},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/", ErrorKind::Connect, "connection refused",
       &unhurried},
      {"not a url at all", ErrorKind::InvalidUrl, "invalid url", &unhurried},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Request req;
    req.url = c.url;
    auto res = c.via->send(req);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, c.kind) << res.error().message;
    std::string lower = res.error().message;
    // Lower-cases the message so the expected words match whatever capitalisation the text has.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(lower.find(c.words), std::string::npos) << res.error().message;
  }
}

// Ten threads make their first call to get_b2_http_client at once. All must get the same object,
// distinct from get_http_client's, and the two keep total timeouts of 120 s and 300 s.
TEST(SharedClients, BuiltOnceUnderConcurrentFirstUse) {
  std::vector<std::thread> threads;
  std::vector<Client*> seen(10);
  for (int i = 0; i < 10; ++i) threads.emplace_back([&, i] { seen[i] = &get_b2_http_client(); });
  for (auto& t : threads) t.join();
  // A set of the ten addresses has size 1 only if every thread saw the same client.
  EXPECT_EQ(std::set<Client*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_NE(&get_b2_http_client(), &get_http_client());
  EXPECT_EQ(get_http_client().options().total_timeout, 120s);
  EXPECT_EQ(get_b2_http_client().options().total_timeout, 300s);
}

TEST(SharedClients, B2UrlTest) {
  struct Case {
    const char* url;
    bool b2;
  };
  const Case cases[] = {
      {"https://bucket.s3.us-west-004.backblazeb2.com/key?X-Amz-Signature=1", true},
      {"https://s3.us-west-004.example.net/key", true},
      {"https://storage.example.com/key?redirect=https%3A%2F%2Fbackblazeb2.com", true},
      {"https://bucket.BACKBLAZEB2.COM/key", false},
      {"https://bucket.s3.amazonaws.com/key", false},
      {"", false},
  };
  // The expected answers show that the check is case-sensitive, since the upper-cased host is
  // rejected, and that an empty string is rejected.
  for (const auto& c : cases) EXPECT_EQ(is_b2_url(c.url), c.b2) << c.url;
}

}  // namespace
}  // namespace pellux::http
