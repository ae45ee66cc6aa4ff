/*
 * Runs 500 rounds of random steps against a storage server with per-request delays. Each round
 * mixes threaded chunk calls, by path and by handle, with pauses, pause-all calls and restarts of
 * two transfers. A shared counter orders the server's answers, the pauses' returns, the starts and
 * the calls' ends, so every successful chunk can be checked against every pause of its transfer.
 * Outcomes are counted in three kinds, and each must occur at least once.
 */
#include <algorithm>
#include <iostream>
#include <random>

#include "uploads/storage_fixture.h"

namespace pellux::testing {
namespace {

// One clock for the server's handlers and the test's own steps, so that
// "before" and "after" mean the same on both sides.
std::atomic<std::uint64_t> g_clock{0};
// fetch_add returns the value before the increment, so each caller on any thread gets its own
// number, in order.
std::uint64_t tick() { return g_clock.fetch_add(1); }

// Held through unique_ptr below so the pointer a thread writes through stays put while the vector
// grows.
struct ChunkCall {
  int index;
  std::string transfer_id;
  Answer answer;
  std::uint64_t ended = 0;  // taken after the answer arrived
};

struct PauseMark {
  std::string transfer_id;
  std::uint64_t returned;
};

struct StartMark {
  std::string transfer_id;
  std::uint64_t begun;
};

// Once pause_upload has returned, a chunk call of that transfer may still
// succeed only if the storage had answered it before that moment, or if the
// transfer was started again before the call ended.
TEST(PauseRace, NoRequestOutlivesAPauseUnlessItHadAlreadyFinished) {
  TempDir dir;
  const std::string file = dir.write("race.bin", std::string(4096, 'r')).string();
  std::mutex mutex;
  std::map<int, std::uint64_t> answered_at;  // by call index, when the storage's handler finished
  TestServer server;
  server.http().Put("/race", [&](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::microseconds(std::stoi(req.get_param_value("delay"))));
    res.set_header("ETag", "\"r\"");
    std::lock_guard lock(mutex);
    // The tick is taken after the delay, so it marks when the storage finished answering this
    // call.
    answered_at[std::stoi(req.get_param_value("call"))] = tick();
  });
  server.start();
  CommandRunner runner(upload_table());
  const std::string handle = runner.call("open_upload_file", {{"filePath", file}}).value["handleId"];

  // A fixed seed repeats the sequence of steps; thread timing still differs from run to run.
  std::mt19937 random(20261216);
  int next_call = 0;
  std::size_t succeeded = 0, paused_at_server = 0, refused_unsent = 0;
  for (int round = 0; round < 500; ++round) {
    const std::string ids[2] = {"round" + std::to_string(round) + "-a",
                                "round" + std::to_string(round) + "-b"};
    std::vector<std::unique_ptr<ChunkCall>> calls;
    std::vector<std::thread> threads;
    std::vector<PauseMark> pauses;
    std::vector<StartMark> starts;
    for (int step = 0; step < 10; ++step) {
      const std::string& id = ids[random() % 2];
      const unsigned roll = random() % 100;
      // Of 100 rolls, 0 to 44 send a chunk, 45 to 61 pause one transfer, 62 to 69 pause
      // everything, 70 to 79 start, and the rest sleep.
      if (roll < 45) {
        auto call = std::make_unique<ChunkCall>(ChunkCall{next_call++, id, {}, 0});
        const bool by_handle = random() % 2 == 0;
        // An offset below 4000 plus the 96-byte length ends at most at byte 4095, inside the
        // 4096-byte file, so no call fails on its range.
        const std::uint64_t offset = random() % 4000;
        auto args = chunk_args(by_handle ? "handleId" : "filePath", by_handle ? handle : file, offset, 96,
                               server.url("/race?call=" + std::to_string(call->index) +
                                          "&delay=" + std::to_string(random() % 2000)));
        args["transferId"] = id;
        const std::string command = by_handle ? "upload_chunk_from_handle" : "upload_chunk_to_url";
        threads.emplace_back([&runner, c = call.get(), command, args] {
          c->answer = runner.call(command, args);
          c->ended = tick();
        });
        calls.push_back(std::move(call));
      } else if (roll < 62) {
        runner.call("pause_upload", {{"transferId", id}});
        // Marked after pause_upload returns; pause_all_uploads below gets no mark and so is never
        // checked against.
        pauses.push_back({id, tick()});
      } else if (roll < 70) {
        runner.call("pause_all_uploads", json::object());
      } else if (roll < 80) {
        starts.push_back({id, tick()});
        runner.call("start_upload_transfer", {{"transferId", id}});
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
      }
    }
    for (auto& t : threads) t.join();

    std::lock_guard lock(mutex);
    for (const auto& call : calls) {
      const auto answered = answered_at.find(call->index);
      if (!call->answer.ok) {
        ASSERT_EQ(call->answer.value, "Upload paused") << "round " << round;
        // A paused call with no server record was refused before sending; one with a record
        // reached the storage first.
        ++(answered == answered_at.end() ? refused_unsent : paused_at_server);
        continue;
      }
      ++succeeded;
      ASSERT_NE(answered, answered_at.end());
      for (const auto& pause : pauses) {
        // A pause that returned after the storage answered cannot concern this call, e.g. a pause
        // at tick 50 and an answer at tick 40 is skipped.
        if (pause.transfer_id != call->transfer_id || pause.returned > answered->second) continue;
        const bool started_again = std::any_of(starts.begin(), starts.end(), [&](const StartMark& s) {
          // Otherwise the success is allowed only if the same transfer was started after the pause
          // returned and before the call ended.
          return s.transfer_id == call->transfer_id && s.begun > pause.returned && s.begun < call->ended;
        });
        EXPECT_TRUE(started_again) << "round " << round << ": call " << call->index
                                   << " succeeded although the storage answered it after a pause returned";
      }
    }
  }
  std::cout << "[ race ] " << next_call << " chunk calls: " << succeeded << " succeeded, " << paused_at_server
            << " paused after reaching the storage, " << refused_unsent << " paused before sending\n";
  EXPECT_GT(succeeded, 0u);
  EXPECT_GT(paused_at_server, 0u);
  EXPECT_GT(refused_unsent, 0u);
}

}  // namespace
}  // namespace pellux::testing
