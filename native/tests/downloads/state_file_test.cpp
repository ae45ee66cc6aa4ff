/*
 * Tests saving and reading the download state file. The state is a primary JSON file in a data
 * folder, with a backup of the previous primary and a temporary file written first and renamed
 * into place. Tests call the commands through the runner, or call save_download_state and
 * get_download_state directly with a FaultyFileSystem. That file system can fail a chosen
 * operation, stop the run after a number of changes, or drop what was never synced. Each test then
 * checks that a get still returns the last good document. Other checks cover the exact text
 * written, fallback to the backup, size and depth limits, symbolic links, file modes and the order
 * of concurrent calls.
 */
#include "downloads/state_file.h"

#include <condition_variable>
#include <functional>
#include <set>

#include "fixture.h"
#include "support/faulty_file_system.h"
#include "support/file_modes.h"
#include "support/held_memory.h"

namespace pellux::testing {
namespace {

using namespace std::chrono_literals;

// A step of a save, as the fault that makes it fail.
struct Step {
  // Label shown in the failure trace.
  const char* name;
  FsOp op;
  // The errno the failed operation reports, whose system text the tests expect as the message.
  int error;
  // Which call of the operation fails; the rename steps use 1 for the first rename and 2 for the
  // fallback's second.
  int nth = 0;
  const char* file = nullptr;  // a name in the data folder, or any file
};

// All three state files live in the data folder under the test directory, which no test creates in
// advance.
class StateFile : public DownloadFixture {
 protected:
  std::filesystem::path folder() const { return dir / "data"; }
  std::filesystem::path primary() const { return folder() / "download-state.json"; }
  std::filesystem::path backup() const { return folder() / "download-state.json.bak"; }
  std::filesystem::path temporary() const { return folder() / "download-state.json.tmp"; }

  Answer save(const json& value) { return runner.call("save_download_state", json{{"state", value}}); }
  Answer get() { return runner.call("get_download_state", json::object()); }
  // Calls the save directly, bypassing the runner, so a test can pass its own file system.
  CommandResult save_with(platform::FileSystem& files, const json& value) {
    return downloads::save_download_state(runner.state(), folder(), value, files);
  }
  json stored() {
    const Answer answer = get();
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }

  // A step with a file fails only on that name in the data folder; without one, it fails on any
  // path.
  void fail(FaultyFileSystem& files, const Step& step) const {
    std::optional<platform::Path> path;
    if (step.file) path = folder() / step.file;
    files.fail({step.op, step.error, step.nth, path});
  }

  // Told apart by savedAt and items, so each test can see which of the successive saves a get
  // returns.
  const json first = json{{"version", 2}, {"savedAt", 1}, {"items", json::array({"first"})}};
  const json second = json{{"version", 2}, {"savedAt", 2}, {"items", json::array({"second"})}};
  const json third = json{{"version", 2}, {"savedAt", 3}, {"items", json::array()}};
};

// A get must not make the data folder as a side effect.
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
  // The document read back also dumps with sorted keys, so "items" comes first.
  EXPECT_EQ(back.dump().substr(0, 10), R"({"items":[)");
  EXPECT_FALSE(std::filesystem::exists(backup())) << "the first save has nothing to back up";
}

TEST_F(StateFile, NullIsStoredAsNull) {
  ASSERT_TRUE(save(nullptr).ok);
  EXPECT_EQ(read_file(primary()), "null");
  EXPECT_EQ(stored(), nullptr);
}

// The backup is a byte-for-byte copy of the previous primary, not a fresh dump.
TEST_F(StateFile, EachSaveBacksUpThePreviousPrimaryByteForByte) {
  ASSERT_TRUE(save(first).ok);
  const std::string first_text = read_file(primary());
  ASSERT_TRUE(save(second).ok);
  EXPECT_EQ(read_file(backup()), first_text);
  EXPECT_EQ(stored(), second);
}

TEST_F(StateFile, DamagedPrimaryFallsBackToTheBackupWhichTheNextSaveKeeps) {
  // 100,000 levels of brackets, well past any nesting a reader should accept.
  const std::string nested_too_deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::vector<std::string> damages = {
      "{\"items\": [", "", "not json", "\xff\xfe", "{\"items\": [\"caf\xc3\"]}", nested_too_deep};
  for (const std::string& damage : damages) {
    SCOPED_TRACE(damage.substr(0, 20));
    std::filesystem::remove_all(folder());
    ASSERT_TRUE(save(first).ok);
    ASSERT_TRUE(save(second).ok);  // backup: first
    dir.write("data/download-state.json", damage);

    // The get falls back to the backup, first, because the primary cannot be parsed.
    EXPECT_EQ(stored(), first);
    ASSERT_TRUE(save(third).ok);
    EXPECT_EQ(json::parse(read_file(backup())), first) << "a damaged primary must not replace the backup";
    EXPECT_EQ(stored(), third);
  }
}

// Builds "[0,0,...]" no longer than bytes: each ",0" adds two characters. For example, bytes 6
// gives "[0,0]", of five characters.
std::string small_values(std::size_t bytes) {
  std::string text = "[0";
  while (text.size() + 3 <= bytes) text += ",0";
  return text + "]";
}

// Builds {"0":0,"1":0,...}, stopping while at least 16 characters remain below bytes, so the
// closing brace always fits.
std::string short_members(std::size_t bytes) {
  std::string text = "{";
  for (int i = 0; text.size() + 16 <= bytes; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  return text + "}";
}

// A primary of absurd size (a sparse file claims any size at no cost), or one
// whose text of small values would take many times its size in memory once
// parsed, is unreadable: a get answers the system's text for it, and a save
// neither backs it up nor stops, so the state can be saved again.
TEST_F(StateFile, APrimaryFarLargerOrCostlierThanAnyDocumentIsUnreadableAndTheSaveGoesOn) {
  const struct {
    const char* label;
    std::function<void(const std::filesystem::path&)> damage;
  } damages[] = {
      {"a terabyte", [](const auto& path) { std::filesystem::resize_file(path, std::uint64_t{1} << 40); }},
      {"small values", [this](const auto&) { dir.write("data/download-state.json", small_values(4 << 20)); }},
      {"short members",
       [this](const auto&) { dir.write("data/download-state.json", short_members(4 << 20)); }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.label);
    std::filesystem::remove_all(folder());
    ASSERT_TRUE(save(first).ok);
    ASSERT_TRUE(save(second).ok);  // backup: first
    const std::string first_backup = read_file(backup());
    damage.damage(primary());

    // Compared whole, printed in part: these files are megabytes.
    const Answer got = get();
    EXPECT_FALSE(got.ok);
    // An unreadable primary answers the system's text for EFBIG instead of falling back to the
    // backup; the output is truncated to 100 characters.
    EXPECT_TRUE(got.value == os_text(EFBIG)) << got.value.dump().substr(0, 100);
    const Answer saved = save(third);
    ASSERT_TRUE(saved.ok) << saved.value;
    // The save copies neither the oversized primary nor its text into the backup.
    EXPECT_TRUE(read_file(backup()) == first_backup) << "the damaged primary must not replace the backup";
    EXPECT_EQ(stored(), third);
  }
}

// A document nested past the limit is refused from the measure alone,
// wherever the nesting lies and as either file: parsed, it would be built
// whole before its depth was seen, and 300 levels around small values cost
// seventeen times the text, a file of brackets over thirty.
TEST_F(StateFile, ADocumentNestedTooDeepIsRefusedWithoutBeingParsed) {
  const std::string too_deep = "state nested deeper than 256 levels";
  // 300 levels wrap 8 MiB of small values; the brackets case is 4 Mi levels deep, 8 MiB in all.
  const std::string deep_values = std::string(300, '[') + small_values(8 << 20) + std::string(300, ']');
  const std::string brackets = std::string(4 << 20, '[') + std::string(4 << 20, ']');
  const std::string damaged = "{";
  const struct {
    const char* label;
    const std::string* primary;  // absent when null
    const std::string* backup;
    // The document whose size bounds the memory the get may use.
    const std::string& deep;
  } cases[] = {
      {"deep values as the primary", &deep_values, nullptr, deep_values},
      {"brackets as the primary", &brackets, nullptr, brackets},
      {"deep values as the backup of a damaged primary", &damaged, &deep_values, deep_values},
      {"brackets as the backup of a damaged primary", &damaged, &brackets, brackets},
      {"brackets as the backup alone", nullptr, &brackets, brackets},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(folder());
    if (c.primary) dir.write("data/download-state.json", *c.primary);
    if (c.backup) dir.write("data/download-state.json.bak", *c.backup);

    std::optional<CommandResult> got;
    // Records the get's peak allocation, so parsing the whole document would show even when the
    // answer is right.
    const std::size_t peak = peak_memory_of(
        [&] { got = downloads::get_download_state(runner.state(), folder(), platform::system_files()); });

    ASSERT_FALSE(got->ok());
    const std::string& text = got->error().message;
    // The damaged primary "{" fails to parse, and the message joins both reasons.
    if (c.primary == &damaged) {
      EXPECT_EQ(text.rfind("Primary state invalid: [json.exception.parse_error", 0), 0u) << text;
      EXPECT_TRUE(text.ends_with("; backup invalid: " + too_deep)) << text;
    } else {
      EXPECT_EQ(text, too_deep);
    }
    // The allowed peak is the larger of 16 MiB and ten times the deep text: the 8 MiB brackets
    // allow 80 MiB.
    EXPECT_LE(peak, std::max<std::size_t>(16 << 20, 10 * c.deep.size()));
  }
}

// The same limits leave every document of transfers alone, however many.
TEST_F(StateFile, ALargeDocumentOfTransfersIsReadBack) {
  json items = json::array();
  // 30,000 transfers: a large but shallow document within every limit.
  for (int i = 0; i < 30000; ++i) {
    items.push_back({{"videoId", "v" + std::to_string(i)},
                     {"filename", std::to_string(i) + ".mov"},
                     {"relativePath", "P/" + std::to_string(i) + ".mov"},
                     {"rootName", "P"},
                     {"folderId", nullptr},
                     {"sizeBytes", "1"},
                     {"progress", 0},
                     {"status", "queued"},
                     {"error", ""},
                     {"autoResume", true}});
  }
  const json document{{"version", 2}, {"savedAt", 1}, {"items", items}, {"uploads", json::array()}};
  ASSERT_TRUE(save(document).ok);
  // Saved twice so the backup holds the large document as well.
  ASSERT_TRUE(save(document).ok);
  EXPECT_EQ(stored(), document);
  EXPECT_EQ(json::parse(read_file(backup())), document);
}

TEST_F(StateFile, ReadFailuresAndDoubleDamage) {
  // The primary is damaged and there is no backup, so the answer is the parse error alone.
  dir.write("data/download-state.json", "{oops");
  const Answer no_backup = get();
  EXPECT_FALSE(no_backup.ok);
  EXPECT_EQ(no_backup.value.get<std::string>().rfind("[json.exception.parse_error", 0), 0u)
      << no_backup.value;

  // With both files damaged, the message names both failures.
  dir.write("data/download-state.json.bak", "[1,");
  const Answer both = get();
  EXPECT_FALSE(both.ok);
  const std::string text = both.value;
  EXPECT_EQ(text.rfind("Primary state invalid: [json.exception.parse_error", 0), 0u) << text;
  EXPECT_NE(text.find("; backup invalid: [json.exception.parse_error"), std::string::npos) << text;

  // Bytes that are not UTF-8 give the parser's stream text for the primary.
  dir.write("data/download-state.json", "\xff\xfe");
  const Answer not_text = get();
  EXPECT_FALSE(not_text.ok);
  EXPECT_EQ(
      not_text.value.get<std::string>().rfind(
          "Primary state invalid: stream did not contain valid UTF-8; backup invalid: [json.exception", 0),
      0u)
      << not_text.value;

  // Without a primary, the backup alone is read, and a damaged backup alone fails.
  std::filesystem::remove(primary());
  dir.write("data/download-state.json.bak", "[1,2]");
  EXPECT_EQ(stored(), json::array({1, 2}));
  dir.write("data/download-state.json.bak", "[1,");
  EXPECT_FALSE(get().ok);
}

// A half-written temporary file is never read, and the next save leaves none behind.
TEST_F(StateFile, LeftoverTemporaryFileIsIgnoredAndReplaced) {
  ASSERT_TRUE(save(first).ok);
  dir.write("data/download-state.json.tmp", "{\"half\": tr");
  EXPECT_EQ(stored(), first);
  ASSERT_TRUE(save(second).ok);
  EXPECT_FALSE(std::filesystem::exists(temporary()));
  EXPECT_EQ(stored(), second);
}

// A link planted beside the state file is replaced by a new file, never
// written through: what it points to keeps its bytes, or is not created.
TEST_F(StateFile, LinksPlantedAtTheTemporaryOrBackupAreReplacedNotFollowed) {
  namespace fs = std::filesystem;
  for (const char* name : {"download-state.json.tmp", "download-state.json.bak"}) {
    // Each link is tried both to an existing file and to a path that does not exist.
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(::testing::Message() << name << (dangling ? " dangling" : ""));
      fs::remove_all(folder());
      const fs::path target = dir / "target";
      fs::remove(target);
      ASSERT_TRUE(save(first).ok);
      ASSERT_TRUE(save(second).ok);
      const std::string second_text = read_file(primary());
      if (!dangling) dir.write("target", "the user's own bytes");
      fs::remove(folder() / name);
      fs::create_symlink(target, folder() / name);

      ::testing::internal::CaptureStderr();
      const Answer saved = save(third);
      const std::string err = ::testing::internal::GetCapturedStderr();

      ASSERT_TRUE(saved.ok) << saved.value;
      if (dangling) {
        // A dangling link's target must not come into being.
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      } else {
        EXPECT_EQ(read_file(target), "the user's own bytes");
      }
      EXPECT_EQ(fs::symlink_status(primary()).type(), fs::file_type::regular);
      EXPECT_EQ(fs::symlink_status(backup()).type(), fs::file_type::regular);
      EXPECT_FALSE(fs::exists(fs::symlink_status(temporary())));
      // The backup is the previous primary even when a link stood at its name.
      EXPECT_EQ(read_file(backup()), second_text);
      EXPECT_EQ(stored(), third);
      EXPECT_EQ(err, "[save_download_state] Warning: a symbolic link at " + (folder() / name).string() +
                         " was replaced, not followed\n");
    }
  }
}

// Folders the save makes and the files it writes are the user's alone, while
// a folder that was already there keeps its mode.
TEST_F(StateFile, ItsFoldersAndFilesAreTheUsersAloneWhateverTheUmask) {
  namespace fs = std::filesystem;
  // Under umask 0277, modes taken from the umask alone would give files 0400 and folders 0500. The
  // expected 0600 and 0700 hold under all three masks.
  for (const mode_t mask : {022, 0, 0277}) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
    fs::remove_all(dir / "existing");
    fs::create_directory(dir / "existing");
    fs::permissions(dir / "existing", fs::perms(0755));
    const fs::path data = dir / "existing" / "share" / "app";
    ScopedUmask umask(mask);
    FaultyFileSystem files;
    unsigned temporary_mode = 0;
    // The temporary file's mode is read at the rename, before it takes the primary's name.
    files.on(FsOp::Rename, [&] { temporary_mode = mode_of(data / "download-state.json.tmp"); });

    ASSERT_TRUE(downloads::save_download_state(runner.state(), data, first, files).ok());
    ASSERT_TRUE(downloads::save_download_state(runner.state(), data, second, files).ok());

    // The pre-existing folder keeps 0755, while share and app, made by the save, are 0700.
    EXPECT_EQ(mode_of(dir / "existing"), 0755u);
    EXPECT_EQ(mode_of(dir / "existing" / "share"), 0700u);
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "download-state.json"), 0600u);
    EXPECT_EQ(mode_of(data / "download-state.json.bak"), 0600u);
    EXPECT_EQ(temporary_mode, 0600u);
  }
}

// The faults for one run, whether the save is expected to succeed, and the message expected when
// it fails.
struct FailureCase {
  std::vector<Step> failing;
  bool saved;
  std::string text;
};

// Steps named for the call they break: opening the backup, creating or writing the temporary file,
// any sync, the first or second rename, and a remove.
const Step kCopy{"copy_file", FsOp::OpenWrite, EACCES, 0, "download-state.json.bak"};
const Step kCreate{"create_file", FsOp::OpenWrite, ENOSPC, 0, "download-state.json.tmp"};
const Step kWrite{"write_all", FsOp::Write, ENOSPC, 0, "download-state.json.tmp"};
const Step kSync{"sync", FsOp::Sync, EIO};
const Step kRename{"rename", FsOp::Rename, EACCES, 1};
const Step kRenameAgain{"rename_again", FsOp::Rename, EIO, 2};
const Step kRemove{"remove_file", FsOp::Remove, EBUSY};

// When the rename fails, the save removes the old primary and renames again. So a failed rename
// alone still saves, while a failed remove or second rename does not. In each failed case a get
// returns first.
TEST_F(StateFile, AfterEveryFailedStepGetStillReturnsTheLastGoodState) {
  const std::string rename = os_text(kRename.error);
  const FailureCase cases[] = {
      {{kCopy}, false, os_text(kCopy.error)},
      {{kCreate}, false, os_text(kCreate.error)},
      {{kWrite}, false, os_text(kWrite.error)},
      {{kSync}, false, os_text(kSync.error)},
      {{kRename, kRemove}, false, rename + "; fallback remove failed: " + os_text(kRemove.error)},
      {{kRename, kRenameAgain}, false, os_text(kRenameAgain.error)},
      {{kRename}, true, ""},  // the fallback removes the old primary and renames again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.failing.front().name) +
                 (c.failing.size() > 1 ? std::string("+") + c.failing.back().name : ""));
    std::filesystem::remove_all(folder());
    ASSERT_TRUE(save(first).ok);
    FaultyFileSystem files;
    for (const Step& step : c.failing) fail(files, step);

    const CommandResult result = save_with(files, second);

    EXPECT_EQ(result.ok(), c.saved);
    if (!result.ok()) {
      EXPECT_EQ(result.error().message, c.text);
    }
    EXPECT_EQ(stored(), c.saved ? second : first);
  }
}

// A failed rename on a first save leaves nothing stored, so a get answers {}. A folder that cannot
// be made answers EACCES's text. A file standing in the path answers ENOTDIR's text.
TEST_F(StateFile, FailuresOfAFirstSave) {
  FaultyFileSystem rename_fails;
  fail(rename_fails, kRename);
  const CommandResult renamed = save_with(rename_fails, first);
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error().message, os_text(kRename.error));
  EXPECT_EQ(stored(), json::object());

  std::filesystem::remove_all(folder());
  FaultyFileSystem folder_fails;
  folder_fails.fail({FsOp::CreateFolders, EACCES, 0, std::nullopt});
  const CommandResult made = save_with(folder_fails, first);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, os_text(EACCES));

  dir.write("blocker", "x");
  const CommandResult blocked = downloads::save_download_state(runner.state(), dir / "blocker" / "sub", first,
                                                               platform::system_files());
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message, "Not a directory (os error 20)");
}

// A crash (power loss, kill) between any two steps of a save, including the
// fallback path and a torn write, leaves a readable last good state. With
// the power lost, only what was synced is left, and a save that answered is
// kept.
TEST_F(StateFile, SaveStoppedBetweenAnyTwoStepsLeavesAReadableState) {
  // Every combination of power loss, forced fallback and torn write is tried, stopping at the 0th,
  // 1st, 2nd change and so on, until a run needs no stop.
  for (const bool power_lost : {false, true}) {
    for (const bool fallback : {false, true}) {
      for (const bool torn : {false, true}) {
        for (int stop = 0;; ++stop) {
          SCOPED_TRACE(::testing::Message() << "power lost " << power_lost << " fallback " << fallback
                                            << " torn " << torn << " stop " << stop);
          std::filesystem::remove_all(folder());
          ASSERT_TRUE(save(first).ok);
          ASSERT_TRUE(save(second).ok);
          FaultyFileSystem files;
          if (power_lost) files.track_syncs();
          if (fallback) fail(files, kRename);
          files.stop_at_change(stop, torn);
          bool crashed = false;
          // A stopped run surfaces as RunStopped thrown by the file system, standing for the
          // crash.
          try {
            (void)save_with(files, third);
          } catch (const RunStopped&) {
            crashed = true;
          }
          // Drops every change that was not synced before the crash.
          if (power_lost) files.lose_power();
          const json now = stored();
          // A run with no change left to stop at has finished the save, so it must have stored
          // third and ends this loop.
          if (!crashed) {
            EXPECT_EQ(now, third);
            break;
          }
          EXPECT_TRUE(now == second || now == third) << now;
          // Bounds the loop: a save making more than 20 changes fails here.
          ASSERT_LT(stop, 20);
        }
      }
    }
  }
}

// Each save that answered outlasts a power failure right after it, the
// first one too, which makes the folder.
TEST_F(StateFile, ASaveThatAnsweredOutlastsAPowerFailure) {
  // The folder persists across values: the first save creates it, and the later ones replace the
  // primary.
  for (const json& value : {first, second, third}) {
    SCOPED_TRACE(value.dump());
    FaultyFileSystem files;
    files.track_syncs();
    ASSERT_TRUE(save_with(files, value).ok());
    files.lose_power();
    EXPECT_EQ(stored(), value);
  }
}

// A rename whose folder could not be synced may still be lost: the save
// answers the system's text, though the new document is in place meanwhile.
TEST_F(StateFile, AFailedFolderSyncAnswersTheSystemsText) {
  ASSERT_TRUE(save(first).ok);
  FaultyFileSystem files;
  files.fail({FsOp::SyncFolder, EIO, 0, std::nullopt});
  const CommandResult result = save_with(files, second);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, os_text(EIO));
  // The rename itself succeeded, so the new document is read back even though the save reported
  // failure.
  EXPECT_EQ(stored(), second);
}

// A document nested without bound would overflow the writer's stack, and its
// indent would grow with the square of its depth.
TEST_F(StateFile, DocumentsNestedTooDeeplyAreRefusedAndTheStateKept) {
  ASSERT_TRUE(save(first).ok);
  // 257 is one level past the limit, and 5000 is far past it.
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
  // The refused saves changed nothing, so the backup still holds first.
  EXPECT_EQ(json::parse(read_file(backup())), first);
}

// Saves and gets take effect in the order they were sent, as the close of the
// window relies on: its final save must not be overtaken by an older one.
TEST_F(StateFile, CallsTakeEffectInTheOrderTheyArrive) {
  // Three calls are started without waiting. The get sees b and the backup holds a, so they took
  // effect in the order a, b, then get.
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
  FaultyFileSystem held;
  // Holds the direct save inside its sync until release is set, signalling through in_sync that it
  // got there.
  held.on(FsOp::Sync, [&] {
    std::unique_lock lock(mutex);
    in_sync = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  auto slow_save = std::async(std::launch::async, [&] { return save_with(held, second).ok(); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return in_sync; }));
  }
  auto waiting_get = runner.start("get_download_state", json::object());
  auto waiting_save = runner.start("save_download_state", json{{"state", third}});
  // The get must not answer within 100 ms while the held save is still in progress.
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
  // The get may run before or after the waiting save, but never sees first.
  EXPECT_TRUE(seen == second || seen == third) << "never the state from before the held save: " << seen;
  EXPECT_EQ(stored(), third);
  // The backup holds second, so third's save followed the held one.
  EXPECT_EQ(json::parse(read_file(backup())), second);
}

// Contents to plant in each file before the get, and the fault that breaks its read.
struct ReadFault {
  const char* name;
  const char* primary;  // absent when null
  const char* backup;
  Step fault;
};

// Every read failure of a get is the system's own text.
TEST_F(StateFile, ReadFailuresOfAGetAreTheSystemsText) {
  const ReadFault cases[] = {
      {"primary", "[1]", nullptr, {"open", FsOp::OpenRead, EACCES, 0, "download-state.json"}},
      {"primary", "[1]", "[2]", {"read", FsOp::Read, EIO, 0, "download-state.json"}},
      {"backup of a damaged primary",
       "{",
       "[2]",
       {"open", FsOp::OpenRead, EACCES, 0, "download-state.json.bak"}},
      {"backup of a damaged primary", "{", "[2]", {"read", FsOp::Read, EIO, 0, "download-state.json.bak"}},
      {"backup alone", nullptr, "[2]", {"read", FsOp::Read, EIO, 0, "download-state.json.bak"}},
  };
  for (const ReadFault& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.fault.name);
    std::filesystem::remove_all(folder());
    if (c.primary) dir.write("data/download-state.json", c.primary);
    if (c.backup) dir.write("data/download-state.json.bak", c.backup);
    FaultyFileSystem files;
    fail(files, c.fault);
    // Routes the runner's commands through the faulty files. Only EXPECTs follow, so the restore
    // at the end is always reached.
    runner.app().use_files(files);
    const Answer got = get();
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value, os_text(c.fault.error));
  }
  runner.app().use_files(platform::system_files());
}

// Whichever call of a save fails, and however, the last good document stays
// readable, and a save that reports success stored the new one.
TEST_F(StateFile, ASaveThatFailsAtAnyStepLeavesTheLastGoodDocument) {
  // Every operation, with each of three errors, failing on its first to fourth call.
  const FsOp ops[] = {FsOp::Stat, FsOp::OpenRead, FsOp::Read,   FsOp::OpenWrite, FsOp::Write,
                      FsOp::Sync, FsOp::Close,    FsOp::Rename, FsOp::Remove,    FsOp::SyncFolder};
  for (const FsOp op : ops) {
    for (const int error : {EACCES, EIO, ENOSPC}) {
      for (int nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(::testing::Message()
                     << "op " << static_cast<int>(op) << " errno " << error << " call " << nth);
        std::filesystem::remove_all(folder());
        ASSERT_TRUE(save(first).ok);
        ASSERT_TRUE(save(second).ok);
        FaultyFileSystem files;
        files.fail({op, error, nth, std::nullopt});
        const CommandResult result = save_with(files, third);
        const json now = stored();
        if (result.ok()) {
          EXPECT_EQ(now, third);
        } else {
          // A failed save may still have renamed third into place, so either document is
          // acceptable.
          EXPECT_TRUE(now == second || now == third) << now;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pellux::testing
