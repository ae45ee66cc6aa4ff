// The fault wrapper's power failure: only what was synced is left, as a
// journaling file system promises it. Its rules are what the crash tests of
// the commands stand on.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace pellux::testing {
namespace {

using platform::WriteMode;

// Opens through the wrapper, following links, shared, write-through; writes the whole text,
// optionally syncs, then closes. Each ASSERT here only returns from this helper, so a failing step
// ends the helper but the calling case goes on.
void write_file(FaultyFileSystem& files, const platform::Path& path, WriteMode mode, const std::string& text,
                bool sync) {
  auto file = files.open_write(path, mode, platform::Links::Follow, platform::Access::Shared,
                               platform::OtherNames::WriteThrough);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->write_all(text).ok());
  if (sync) {
    ASSERT_TRUE((*file)->sync().ok());
  }
  ASSERT_TRUE((*file)->close().ok());
}

// Reads the real disk, not the wrapper, so it sees what lose_power left. A missing file gives
// nullopt, kept apart from an empty file's "", which the cases need.
std::optional<std::string> content(const platform::Path& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return read_file(path);
}

// Each case starts in a fresh folder where "a" holds "old" and "b" does not exist; before runs its
// steps there.
struct PowerLossCase {
  const char* name;
  std::function<void(FaultyFileSystem&, const TempDir&)> before;
  std::optional<std::string> a;  // what is left at "a", which held "old"; none: nothing
  std::optional<std::string> b;  // at "b", where nothing was
};

TEST(PowerLoss, LeavesOnlyWhatWasSynced) {
  const auto new_b = [](bool sync) {
    return [sync](FaultyFileSystem& files, const TempDir& dir) {
      write_file(files, dir / "b", WriteMode::CreateNew, "new", sync);
    };
  };
  // Writes "new" to "b", renames it over "a", and syncs the folder only if asked, so the rename
  // itself survives only with that folder sync.
  const auto moved_over_a = [](bool sync, bool sync_folder) {
    return [=](FaultyFileSystem& files, const TempDir& dir) {
      write_file(files, dir / "b", WriteMode::Truncate, "new", sync);
      ASSERT_TRUE(files.rename(dir / "b", dir / "a").ok());
      if (sync_folder) {
        ASSERT_TRUE(files.sync_folder(dir.path()).ok());
      }
    };
  };
  // Adds a folder sync after another step, making a new name or a removal durable.
  const auto synced_folder = [](std::function<void(FaultyFileSystem&, const TempDir&)> step) {
    return [step](FaultyFileSystem& files, const TempDir& dir) {
      step(files, dir);
      ASSERT_TRUE(files.sync_folder(dir.path()).ok());
    };
  };
  const auto remove_a = [](FaultyFileSystem& files, const TempDir& dir) {
    ASSERT_TRUE(files.remove(dir / "a").ok());
  };
  const auto append_to_a = [](bool sync) {
    return [sync](FaultyFileSystem& files, const TempDir& dir) {
      write_file(files, dir / "a", WriteMode::Append, "er", sync);
    };
  };
  // Example: the unsynced rename with a synced folder leaves "a" existing but empty (""), because
  // the name was made durable and the bytes were not; "b" is gone because its name moved.
  const PowerLossCase cases[] = {
      {"nothing done", [](FaultyFileSystem&, const TempDir&) {}, "old", std::nullopt},
      {"a synced file renamed over another, its folder not synced", moved_over_a(true, false), "old",
       std::nullopt},
      {"a synced file renamed over another, its folder synced", moved_over_a(true, true), "new",
       std::nullopt},
      {"a file renamed over another without its own sync, its folder synced", moved_over_a(false, true), "",
       std::nullopt},
      {"a new file, its folder not synced", new_b(true), "old", std::nullopt},
      {"a new file, its folder synced", synced_folder(new_b(true)), "old", "new"},
      {"a new file not synced, its folder synced", synced_folder(new_b(false)), "old", ""},
      {"a removal, its folder not synced", remove_a, "old", std::nullopt},
      {"a removal, its folder synced", synced_folder(remove_a), std::nullopt, std::nullopt},
      {"appended, not synced", append_to_a(false), "old", std::nullopt},
      {"appended and synced", append_to_a(true), "older", std::nullopt},
      {"rewritten in place, not synced",
       [](FaultyFileSystem& files, const TempDir& dir) {
         write_file(files, dir / "a", WriteMode::Truncate, "new", false);
       },
       "old", std::nullopt},
      {"a folder sync that failed",
       [](FaultyFileSystem& files, const TempDir& dir) {
         // Sets the next folder sync to fail with EIO; the rename before it is then lost, and "a"
         // keeps "old".
         files.fail({FsOp::SyncFolder, EIO, 0, std::nullopt});
         write_file(files, dir / "b", WriteMode::Truncate, "new", true);
         ASSERT_TRUE(files.rename(dir / "b", dir / "a").ok());
         EXPECT_EQ(files.sync_folder(dir.path()).error().code, EIO);
       },
       "old", std::nullopt},
  };
  // Every case gets its own folder and wrapper, with sync tracking turned on before its steps run,
  // so no case sees another's writes.
  for (const PowerLossCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("a", "old");
    FaultyFileSystem files;
    files.track_syncs();
    c.before(files, dir);

    // Everything not made durable by a sync is dropped here, before the disk is read.
    files.lose_power();

    EXPECT_EQ(content(dir / "a"), c.a);
    EXPECT_EQ(content(dir / "b"), c.b);
  }
}

// What was lost stays lost, and what is synced after is kept in turn.
TEST(PowerLoss, FollowsAfreshFromWhatItLeft) {
  // The first power loss drops "b", whose folder was never synced. The truncate-and-sync of "a"
  // needs no folder sync because no name changes, so "kept" survives the second loss.
  TempDir dir;
  dir.write("a", "old");
  FaultyFileSystem files;
  files.track_syncs();
  write_file(files, dir / "b", WriteMode::CreateNew, "lost", true);
  files.lose_power();
  write_file(files, dir / "a", WriteMode::Truncate, "kept", true);
  files.lose_power();
  EXPECT_EQ(content(dir / "a"), "kept");
  EXPECT_EQ(content(dir / "b"), std::nullopt);
}

}  // namespace
}  // namespace pellux::testing
