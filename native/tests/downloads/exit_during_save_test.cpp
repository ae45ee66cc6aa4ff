#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "core/exit.h"
#include "fixture.h"
#include "support/faulty_file_system.h"

namespace pellux::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const json kSaved = json{{"version", 2}, {"savedAt", 1}, {"items", json::array({"before"})}};
const json kLast = json{{"version", 2}, {"savedAt", 2}, {"items", json::array({"last change"})}};

// The ending process is a fresh run of this program (the death test's child),
// so the folder the test reads afterwards reaches it through the environment.
class SharedFolder {
 public:
  SharedFolder() {
    if (const char* given = std::getenv(kVariable)) {
      path_ = given;
      return;
    }
    own_.emplace();
    path_ = own_->path();
    ::setenv(kVariable, path_.c_str(), 1);
  }
  ~SharedFolder() {
    if (own_) ::unsetenv(kVariable);
  }
  const fs::path& path() const { return path_; }

 private:
  static constexpr const char* kVariable = "PELLUX_TEST_EXIT_FOLDER";
  std::optional<TempDir> own_;
  fs::path path_;
};

// Saves one document, then a second one that stops for `hold` just before it
// replaces the first, and ends the process while that save waits.
[[noreturn]] void end_during_save(const fs::path& folder, std::chrono::milliseconds hold,
                                  std::chrono::milliseconds grace) {
  static const CommandTable table = download_table();
  static CommandRunner runner(table, folder);
  if (!runner.call("save_download_state", json{{"state", kSaved}}).ok) std::_Exit(3);
  static FaultyFileSystem files;
  static std::atomic<bool> held{false};
  files.on(FsOp::Rename, [hold] {
    held = true;
    std::this_thread::sleep_for(hold);
  });
  runner.app().use_files(files);
  (void)runner.start("save_download_state", json{{"state", kLast}});
  if (!eventually([] { return held.load(); })) std::_Exit(4);
  exit_after_state_writes(runner.state(), 0, grace);
}

json stored_in(const fs::path& folder) { return json::parse(read_file(folder / "download-state.json")); }

TEST(ExitDuringSave, TheSaveUnderWayReachesTheDiskBeforeTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SharedFolder folder;
  EXPECT_EXIT(end_during_save(folder.path(), 500ms, kStateWriteGrace), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(stored_in(folder.path()), kLast);
  EXPECT_FALSE(fs::exists(folder.path() / "download-state.json.tmp"));
}

TEST(ExitDuringSave, AHungSaveDoesNotKeepTheProcessAlive) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SharedFolder folder;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(end_during_save(folder.path(), 60s, 200ms), ::testing::ExitedWithCode(0),
              "still being written");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  // The rename never happened: the file keeps the document before it.
  EXPECT_EQ(stored_in(folder.path()), kSaved);
}

}  // namespace
}  // namespace pellux::testing
