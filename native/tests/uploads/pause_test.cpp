/*
 * Covers pausing and restarting uploads. A pause marks its transfer so later chunks are refused
 * until start_upload_transfer, and aborts that transfer's registered requests, returning their
 * count. Gated storage paths hold requests open until released, so pauses can land while requests
 * are in flight. Further cases check which errors win over the pause refusal, a pause arriving
 * between the first look and registration, and that the request registry empties whatever a
 * request's outcome.
 */
#include <future>

#include "http/shared_clients.h"
#include "uploads/request_registry.h"
#include "uploads/storage_fixture.h"

namespace pellux::testing {
namespace {

class PauseTest : public ::testing::Test {
 protected:
  void SetUp() override { storage.start(); }

  // The whole 10-byte file is sent from offset 0; an empty transfer id leaves transferId out,
  // making the request untracked.
  json chunk(const std::string& transfer_id, const std::string& path) {
    auto args = chunk_args("filePath", file, 0, 10, storage.url(path));
    if (!transfer_id.empty()) args["transferId"] = transfer_id;
    return args;
  }
  std::future<Answer> start_chunk(const std::string& transfer_id, const std::string& path) {
    return runner.start("upload_chunk_to_url", chunk(transfer_id, path));
  }
  json pause(const std::string& transfer_id) {
    return runner.call("pause_upload", {{"transferId", transfer_id}}).value;
  }
  json pause_all() { return runner.call("pause_all_uploads", json::object()).value; }
  json resume(const std::string& transfer_id) {
    return runner.call("start_upload_transfer", {{"transferId", transfer_id}}).value;
  }

  TempDir dir;
  std::string file = dir.write("video.bin", "0123456789").string();
  Storage storage;
  CommandRunner runner{upload_table()};
};

TEST_F(PauseTest, PauseWithNothingInFlightStillRefusesTheNextChunkUntilStarted) {
  // Nothing was in flight, so the count is 0, yet the mark stays and refuses the next chunk
  // without a PUT.
  EXPECT_EQ(pause("t1"), 0);
  const auto refused = runner.call("upload_chunk_to_url", chunk("t1", "/ok"));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Upload paused");
  EXPECT_TRUE(storage.puts().empty());
  EXPECT_EQ(resume("t1"), true);
  // Starting a transfer that was never paused also answers true.
  EXPECT_EQ(resume("never-paused"), true);
  EXPECT_TRUE(runner.call("upload_chunk_to_url", chunk("t1", "/ok")).ok);
  EXPECT_EQ(storage.puts().size(), 1u);
}

TEST_F(PauseTest, PausedTransferIsRefusedOnlyAfterTheReadSide) {
  const auto opened = runner.call("open_upload_file", {{"filePath", file}});
  const std::string handle = opened.value["handleId"];
  pause("t1");
  struct Case {
    std::string command;
    std::string source;
    std::uint64_t offset, length;
    std::string text;
  };
  // Errors that come from the request itself win over the pause: an unknown handle, a range of 5
  // plus 6 past 10 bytes, a missing file, a folder. Only requests that would otherwise be sent are
  // answered "Upload paused".
  const std::vector<Case> cases = {
      {"upload_chunk_from_handle", "upload_handle_404", 0, 1,
       "Upload handle not found: upload_handle_404. File may have been closed or session expired."},
      {"upload_chunk_from_handle", handle, 5, 6,
       "Chunk range exceeds file size: offset=5, length=6, fileSize=10"},
      {"upload_chunk_to_url", (dir / "missing").string(), 0, 1,
       "Cannot open file: No such file or directory (os error 2) \u2014 does it still exist?"},
      {"upload_chunk_to_url", dir.path().string(), 0, 1, "Not a regular file: " + dir.path().string()},
      {"upload_chunk_from_handle", handle, 0, 10, "Upload paused"},
      {"upload_chunk_to_url", file, 0, 10, "Upload paused"},
  };
  for (const auto& c : cases) {
    auto args = chunk_args(c.command == "upload_chunk_to_url" ? "filePath" : "handleId", c.source, c.offset,
                           c.length, storage.url("/ok"));
    args["transferId"] = "t1";
    const auto got = runner.call(c.command, args);
    EXPECT_FALSE(got.ok);
    EXPECT_TRUE(got.value.get<std::string>().starts_with(c.text)) << got.value;
  }
  EXPECT_TRUE(storage.puts().empty());
}

TEST_F(PauseTest, PauseInFlightAbortsEveryRequestOfThatTransferAndOnlyThose) {
  auto a = start_chunk("t1", "/gate/1");
  auto b = start_chunk("t1", "/gate/1");
  auto other = start_chunk("t2", "/gate/2");
  auto untracked = start_chunk("", "/gate/2");
  // Waits until all four requests reach the storage, so the pause finds both t1 requests
  // registered.
  ASSERT_TRUE(eventually([&] { return storage.gate(1).arrived() == 2 && storage.gate(2).arrived() == 2; }));
  EXPECT_EQ(registered(runner.state(), "t1"), 2u);

  // The pause returns the number of aborted requests and removes them, so a second pause finds
  // none.
  EXPECT_EQ(pause("t1"), 2);
  EXPECT_EQ(a.get().value, "Upload paused");
  EXPECT_EQ(b.get().value, "Upload paused");
  EXPECT_EQ(registered(runner.state(), "t1"), 0u);
  EXPECT_EQ(pause("t1"), 0);

  storage.gate(2).open();
  // Requests of another transfer or with no transfer id finish normally once their gate opens.
  EXPECT_EQ(other.get().value, (json{{"etag", "gated"}}));
  EXPECT_EQ(untracked.get().value, (json{{"etag", "gated"}}));
}

TEST_F(PauseTest, PauseBetweenTheFirstLookAndRegistrationIsCaughtByTheSecondLook) {
  AppState& state = runner.state();
  // Starting at 99 lets the check below also show that the hook ran.
  std::uint64_t counted = 99;
  uploads::SendHooks hooks;
  // The pause lands after the first look but before the request is registered, so it counts
  // nothing.
  hooks.before_register = [&] { counted = uploads::pause_upload(state, "t1"); };
  http::Request request;
  request.method = "PUT";
  request.url = storage.url("/gate/1");
  const auto sent =
      uploads::send_upload_request(http::get_http_client(), request, state, std::string("t1"), hooks);
  EXPECT_EQ(counted, 0u);  // nothing was registered yet
  ASSERT_FALSE(sent.ok());
  // The look after registration sees the mark and ends the send, leaving no registry entry behind.
  EXPECT_EQ(sent.error().message, "Upload paused");
  EXPECT_EQ(registered(state, "t1"), 0u);
  EXPECT_TRUE(state.upload_requests.with([](auto& requests) { return requests.empty(); }));
}

TEST_F(PauseTest, TransferEntryLivesWhileAnyOfItsRequestsIsInFlight) {
  auto first = start_chunk("t1", "/gate/1");
  auto second = start_chunk("t1", "/gate/2");
  ASSERT_TRUE(eventually([&] { return registered(runner.state(), "t1") == 2; }));
  storage.gate(1).open();
  EXPECT_TRUE(first.get().ok);
  // The transfer's entry stays with one request after the first finishes and is gone after the
  // last.
  EXPECT_EQ(registered(runner.state(), "t1"), 1u);
  storage.gate(2).open();
  EXPECT_TRUE(second.get().ok);
  EXPECT_FALSE(runner.state().upload_requests.with([](auto& requests) { return requests.contains("t1"); }));
}

TEST_F(PauseTest, RequestLeavesTheRegistryWhateverItsOutcome) {
  TestServer stopped;
  stopped.start();
  const std::string refused_url = stopped.url("/gone");
  // Stopping the server after taking its URL leaves an address that refuses connections.
  stopped.stop();
  TestServer answers;
  answers.http().Put("/refuse", [](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content("<Error>AccessDenied</Error>", "application/xml");
  });
  answers.http().Put("/no-etag", [](const httplib::Request&, httplib::Response&) {});
  answers.start();
  struct Case {
    std::string url;
    std::string text;  // how the answer's error text begins; empty for success
  };
  const std::vector<Case> cases = {
      {storage.url("/ok"), ""},
      {answers.url("/refuse"), "S3 upload returned HTTP 403 Forbidden"},
      {answers.url("/no-etag"), "No ETag returned from S3"},
      {refused_url, "Upload request failed: "},
      {"not a url", "Upload request failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto args = chunk_args("filePath", file, 0, 10, c.url);
    args["transferId"] = "t1";
    const auto got = runner.call("upload_chunk_to_url", args);
    if (c.text.empty()) {
      EXPECT_TRUE(got.ok) << got.value;
    } else {
      ASSERT_FALSE(got.ok);
      EXPECT_TRUE(got.value.get<std::string>().starts_with(c.text)) << got.value;
    }
    EXPECT_TRUE(runner.state().upload_requests.with([](auto& requests) { return requests.empty(); }));
  }
  // Each of the five sends drew one request id, failures included.
  EXPECT_EQ(runner.state().next_request_id.load(), cases.size());
}

TEST_F(PauseTest, PauseAllCountsEveryRequestAndMarksOnlyTransfersThatHadOne) {
  // With nothing in flight pause_all marks nothing, unlike pause_upload on a single transfer.
  EXPECT_EQ(pause_all(), 0);
  EXPECT_TRUE(runner.state().paused_uploads.with([](auto& paused) { return paused.empty(); }));

  std::vector<std::future<Answer>> calls;
  for (int i = 0; i < 3; ++i) calls.push_back(start_chunk("t1", "/gate/1"));
  for (int i = 0; i < 2; ++i) calls.push_back(start_chunk("t2", "/gate/1"));
  auto untracked = start_chunk("", "/gate/1");
  ASSERT_TRUE(eventually([&] {
    return registered(runner.state(), "t1") == 3 && registered(runner.state(), "t2") == 2 &&
           storage.gate(1).arrived() == 6;
  }));
  // Five are counted: the untracked request on the same gate is neither counted nor aborted.
  EXPECT_EQ(pause_all(), 5);
  for (auto& call : calls) EXPECT_EQ(call.get().value, "Upload paused");
  EXPECT_TRUE(is_marked(runner.state(), "t1"));
  EXPECT_TRUE(is_marked(runner.state(), "t2"));
  // t3 had no request in flight, so it stays unmarked and its next chunk goes through.
  EXPECT_FALSE(is_marked(runner.state(), "t3"));
  EXPECT_EQ(runner.call("upload_chunk_to_url", chunk("t2", "/ok")).value, "Upload paused");
  EXPECT_TRUE(runner.call("upload_chunk_to_url", chunk("t3", "/ok")).ok);

  storage.gate(1).open();
  EXPECT_TRUE(untracked.get().ok);
}

TEST_F(PauseTest, PausingArgumentsAreCheckedAtTheBoundary) {
  const auto missing = runner.call("pause_upload", json::object());
  EXPECT_EQ(missing.value,
            "invalid args `transferId` for command `pause_upload`: command pause_upload missing required key "
            "transferId");
  // A transferId that is a number, not a string, is refused.
  EXPECT_FALSE(runner.call("start_upload_transfer", {{"transferId", 7}}).ok);
}

}  // namespace
}  // namespace pellux::testing
