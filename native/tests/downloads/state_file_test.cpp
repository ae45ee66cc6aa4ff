#include "downloads/state_file.h"

#include <condition_variable>
#include <set>

#include "fixture.h"

namespace pellux::testing {
namespace {

using namespace std::chrono_literals;
using downloads::StateFileSystem;

struct Crash {};

// The real file system with injected faults: named steps fail with a text of
// their own, a save can be stopped dead before its n-th change to the disk (as
// a crash would), and `sync` can be held until released.
class FaultyFiles final : public StateFileSystem {
 public:
  std::set<std::string> failing;  // "create_folders", "copy_file", "create_file", "write_all", "sync",
                                  // "rename", "rename_again", "remove_file"
  int crash_before_change = -1;
  bool tear_write = false;  // the crashing write leaves half its bytes behind
  std::function<void()> on_sync;

  static std::string text_for(const std::string& step) {
    return "injected " + step + " failure (os error 5)";
  }

  bool exists(const Path& p) override { return real().exists(p); }
  Result<std::string> read_bytes(const Path& p) override { return real().read_bytes(p); }
  Status<> create_folders(const Path& p) override {
    if (auto f = fault("create_folders")) return *f;
    return real().create_folders(p);
  }
  Status<> copy_file(const Path& from, const Path& to) override {
    if (auto f = fault("copy_file")) return *f;
    return real().copy_file(from, to);
  }
  Result<int> create_file(const Path& p) override {
    if (auto f = fault("create_file")) return *f;
    return real().create_file(p);
  }
  Status<> write_all(int fd, std::string_view data) override {
    if (tear_write && changes_ == crash_before_change) {
      (void)real().write_all(fd, data.substr(0, data.size() / 2));
      real().close(fd);
      throw Crash{};
    }
    if (auto f = fault("write_all")) return *f;
    return real().write_all(fd, data);
  }
  Status<> sync(int fd) override {
    if (auto f = fault("sync")) return *f;
    if (on_sync) on_sync();
    return real().sync(fd);
  }
  void close(int fd) override { real().close(fd); }
  Status<> rename(const Path& from, const Path& to) override {
    const bool again = renames_++ > 0;
    if (auto f = fault(again ? "rename_again" : "rename")) return *f;
    return real().rename(from, to);
  }
  Status<> remove_file(const Path& p) override {
    if (auto f = fault("remove_file")) return *f;
    return real().remove_file(p);
  }

  int changes() const { return changes_; }

 private:
  static StateFileSystem& real() { return downloads::system_state_files(); }
  std::optional<Error> fault(const std::string& step) {
    if (changes_++ == crash_before_change) throw Crash{};
    if (failing.count(step)) return make_error(text_for(step));
    return std::nullopt;
  }
  int changes_ = 0;
  int renames_ = 0;
};

class StateFile : public DownloadFixture {
 protected:
  std::filesystem::path folder() const { return dir / "data"; }
  std::filesystem::path primary() const { return folder() / "download-state.json"; }
  std::filesystem::path backup() const { return folder() / "download-state.json.bak"; }
  std::filesystem::path temporary() const { return folder() / "download-state.json.tmp"; }

  Answer save(const json& value) { return runner.call("save_download_state", json{{"state", value}}); }
  Answer get() { return runner.call("get_download_state", json::object()); }
  CommandResult save_with(StateFileSystem& files, const json& value) {
    return downloads::save_download_state(runner.state(), folder(), value, files);
  }
  json stored() {
    const Answer answer = get();
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }

  const json first = json{{"version", 2}, {"savedAt", 1}, {"items", json::array({"first"})}};
  const json second = json{{"version", 2}, {"savedAt", 2}, {"items", json::array({"second"})}};
  const json third = json{{"version", 2}, {"savedAt", 3}, {"items", json::array()}};
};

TEST_F(StateFile, GetWithNothingSavedIsAnEmptyObjectAndCreatesNothing) {
  const Answer answer = get();
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, json::object());
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(StateFile, SaveWritesSortedTwoSpaceJsonAndGetReadsItBack) {
  const json document = json::parse(
      R"({"version":2,"savedAt":1700000000123,"uploads":[{"name":"é\u0001\"","b":1.5,"a":null,"n":0.1}],"items":[],"o":{}})");
  ASSERT_TRUE(save(document).ok);

  EXPECT_EQ(read_file(primary()),
            "{\n"
            "  \"items\": [],\n"
            "  \"o\": {},\n"
            "  \"savedAt\": 1700000000123,\n"
            "  \"uploads\": [\n"
            "    {\n"
            "      \"a\": null,\n"
            "      \"b\": 1.5,\n"
            "      \"n\": 0.1,\n"
            "      \"name\": \"é\\u0001\\\"\"\n"
            "    }\n"
            "  ],\n"
            "  \"version\": 2\n"
            "}");
  const json back = stored();
  EXPECT_EQ(back, document);
  EXPECT_EQ(back.dump().substr(0, 10), R"({"items":[)");
  EXPECT_FALSE(std::filesystem::exists(backup())) << "the first save has nothing to back up";
}

TEST_F(StateFile, NullIsStoredAsNull) {
  ASSERT_TRUE(save(nullptr).ok);
  EXPECT_EQ(read_file(primary()), "null");
  EXPECT_EQ(stored(), nullptr);
}

TEST_F(StateFile, EachSaveBacksUpThePreviousPrimaryByteForByte) {
  ASSERT_TRUE(save(first).ok);
  const std::string first_text = read_file(primary());
  ASSERT_TRUE(save(second).ok);
  EXPECT_EQ(read_file(backup()), first_text);
  EXPECT_EQ(stored(), second);
}

TEST_F(StateFile, DamagedPrimaryFallsBackToTheBackupWhichTheNextSaveKeeps) {
  const std::string nested_too_deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::vector<std::string> damages = {
      "{\"items\": [", "", "not json", "\xff\xfe", "{\"items\": [\"caf\xc3\"]}", nested_too_deep};
  for (const std::string& damage : damages) {
    SCOPED_TRACE(damage.substr(0, 20));
    std::filesystem::remove_all(folder());
    ASSERT_TRUE(save(first).ok);
    ASSERT_TRUE(save(second).ok);  // backup: first
    dir.write("data/download-state.json", damage);

    EXPECT_EQ(stored(), first);
    ASSERT_TRUE(save(third).ok);
    EXPECT_EQ(json::parse(read_file(backup())), first) << "a damaged primary must not replace the backup";
    EXPECT_EQ(stored(), third);
  }
}

TEST_F(StateFile, ReadFailuresAndDoubleDamage) {
  dir.write("data/download-state.json", "{oops");
  const Answer no_backup = get();
  EXPECT_FALSE(no_backup.ok);
  EXPECT_EQ(no_backup.value.get<std::string>().rfind("[json.exception.parse_error", 0), 0u)
      << no_backup.value;

  dir.write("data/download-state.json.bak", "[1,");
  const Answer both = get();
  EXPECT_FALSE(both.ok);
  const std::string text = both.value;
  EXPECT_EQ(text.rfind("Primary state invalid: [json.exception.parse_error", 0), 0u) << text;
  EXPECT_NE(text.find("; backup invalid: [json.exception.parse_error"), std::string::npos) << text;

  dir.write("data/download-state.json", "\xff\xfe");
  const Answer not_text = get();
  EXPECT_FALSE(not_text.ok);
  EXPECT_EQ(
      not_text.value.get<std::string>().rfind(
          "Primary state invalid: stream did not contain valid UTF-8; backup invalid: [json.exception", 0),
      0u)
      << not_text.value;

  std::filesystem::remove(primary());
  dir.write("data/download-state.json.bak", "[1,2]");
  EXPECT_EQ(stored(), json::array({1, 2}));
  dir.write("data/download-state.json.bak", "[1,");
  EXPECT_FALSE(get().ok);
}

TEST_F(StateFile, LeftoverTemporaryFileIsIgnoredAndReplaced) {
  ASSERT_TRUE(save(first).ok);
  dir.write("data/download-state.json.tmp", "{\"half\": tr");
  EXPECT_EQ(stored(), first);
  ASSERT_TRUE(save(second).ok);
  EXPECT_FALSE(std::filesystem::exists(temporary()));
  EXPECT_EQ(stored(), second);
}

struct FailureCase {
  std::set<std::string> failing;
  bool saved;
  std::string text;
};

TEST_F(StateFile, AfterEveryFailedStepGetStillReturnsTheLastGoodState) {
  const std::string rename = FaultyFiles::text_for("rename");
  const FailureCase cases[] = {
      {{"copy_file"}, false, FaultyFiles::text_for("copy_file")},
      {{"create_file"}, false, FaultyFiles::text_for("create_file")},
      {{"write_all"}, false, FaultyFiles::text_for("write_all")},
      {{"sync"}, false, FaultyFiles::text_for("sync")},
      {{"rename", "remove_file"},
       false,
       rename + "; fallback remove failed: " + FaultyFiles::text_for("remove_file")},
      {{"rename", "rename_again"}, false, FaultyFiles::text_for("rename_again")},
      {{"rename"}, true, ""},  // the fallback removes the old primary and renames again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.failing.begin() + (c.failing.size() > 1 ? "+" + *c.failing.rbegin() : ""));
    std::filesystem::remove_all(folder());
    ASSERT_TRUE(save(first).ok);
    FaultyFiles files;
    files.failing = c.failing;

    const CommandResult result = save_with(files, second);

    EXPECT_EQ(result.ok(), c.saved);
    if (!result.ok()) {
      EXPECT_EQ(result.error().message, c.text);
    }
    EXPECT_EQ(stored(), c.saved ? second : first);
  }
}

TEST_F(StateFile, FailuresOfAFirstSave) {
  FaultyFiles rename_fails;
  rename_fails.failing = {"rename"};
  const CommandResult renamed = save_with(rename_fails, first);
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error().message, FaultyFiles::text_for("rename"));
  EXPECT_EQ(stored(), json::object());

  std::filesystem::remove_all(folder());
  FaultyFiles folder_fails;
  folder_fails.failing = {"create_folders"};
  const CommandResult made = save_with(folder_fails, first);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, FaultyFiles::text_for("create_folders"));

  dir.write("blocker", "x");
  const CommandResult blocked = downloads::save_download_state(runner.state(), dir / "blocker" / "sub", first,
                                                               downloads::system_state_files());
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message, "Not a directory (os error 20)");
}

// A crash (power loss, kill) between any two steps of a save, including the
// fallback path and a torn write, leaves a readable last good state.
TEST_F(StateFile, SaveStoppedBetweenAnyTwoStepsLeavesAReadableState) {
  for (const bool fallback : {false, true}) {
    for (const bool torn : {false, true}) {
      for (int stop = 0;; ++stop) {
        SCOPED_TRACE(::testing::Message() << "fallback " << fallback << " torn " << torn << " stop " << stop);
        std::filesystem::remove_all(folder());
        ASSERT_TRUE(save(first).ok);
        ASSERT_TRUE(save(second).ok);
        FaultyFiles files;
        if (fallback) files.failing = {"rename"};
        files.crash_before_change = stop;
        files.tear_write = torn;
        bool crashed = false;
        try {
          (void)save_with(files, third);
        } catch (const Crash&) {
          crashed = true;
        }
        const json now = stored();
        if (!crashed) {
          EXPECT_EQ(now, third);
          break;
        }
        EXPECT_TRUE(now == second || now == third) << now;
        ASSERT_LT(stop, 20);
      }
    }
  }
}

// A document nested without bound would overflow the writer's stack, and its
// indent would grow with the square of its depth.
TEST_F(StateFile, DocumentsNestedTooDeeplyAreRefusedAndTheStateKept) {
  ASSERT_TRUE(save(first).ok);
  for (const int depth : {257, 5000}) {
    SCOPED_TRACE(depth);
    const json deep = json::parse(std::string(depth, '[') + std::string(depth, ']'));
    const Answer refused = save(deep);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "state nested deeper than 256 levels");
  }
  const json deepest_allowed = json::parse(std::string(256, '[') + std::string(256, ']'));
  ASSERT_TRUE(save(deepest_allowed).ok);
  EXPECT_EQ(stored(), deepest_allowed);
  EXPECT_EQ(json::parse(read_file(backup())), first);
}

// Saves and gets take effect in the order they were sent, as the close of the
// window relies on: its final save must not be overtaken by an older one.
TEST_F(StateFile, CallsTakeEffectInTheOrderTheyArrive) {
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    const json a = {{"round", round}, {"which", "a"}};
    const json b = {{"round", round}, {"which", "b"}};
    auto save_a = runner.start("save_download_state", json{{"state", a}});
    auto save_b = runner.start("save_download_state", json{{"state", b}});
    auto got = runner.start("get_download_state", json::object());
    EXPECT_EQ(got.get().value, b);
    EXPECT_TRUE(save_a.get().ok);
    EXPECT_TRUE(save_b.get().ok);
    EXPECT_EQ(json::parse(read_file(backup())), a);
  }
}

TEST_F(StateFile, CallsWaitForTheSaveInProgress) {
  ASSERT_TRUE(save(first).ok);
  std::mutex mutex;
  std::condition_variable cv;
  bool in_sync = false;
  bool release = false;
  FaultyFiles held;
  held.on_sync = [&] {
    std::unique_lock lock(mutex);
    in_sync = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  auto slow_save = std::async(std::launch::async, [&] { return save_with(held, second).ok(); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return in_sync; }));
  }
  auto waiting_get = runner.start("get_download_state", json::object());
  auto waiting_save = runner.start("save_download_state", json{{"state", third}});
  EXPECT_EQ(waiting_get.wait_for(100ms), std::future_status::timeout);
  {
    std::lock_guard lock(mutex);
    release = true;
    cv.notify_all();
  }
  EXPECT_TRUE(slow_save.get());
  ASSERT_EQ(waiting_get.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(waiting_save.wait_for(5s), std::future_status::ready);
  const json seen = waiting_get.get().value;
  EXPECT_TRUE(seen == second || seen == third) << "never the state from before the held save: " << seen;
  EXPECT_EQ(stored(), third);
  EXPECT_EQ(json::parse(read_file(backup())), second);
}

}  // namespace
}  // namespace pellux::testing
