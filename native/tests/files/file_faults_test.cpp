/*
 * Runs the file commands through a command runner whose app reads the disk through a file system
 * that can be made to fail, and checks how failures surface. The fixture builds a small tree under
 * `r` and hands the runner a fault-free file system. Each check then swaps in a `FaultyFileSystem`
 * set to fail one operation, calls the command, and puts the fixture's file system back.
 * `get_file_info` must report the system's error text. `read_dir_recursive` must drop only the
 * part of the tree it could not read.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "files/commands.h"
#include "support/command_runner.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace pellux::testing {
namespace {

CommandTable file_table() {
  CommandTable t;
  files::register_commands(t);
  return t;
}

class FileCommandFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("r/a.mov", "aa");
    dir.write("r/sub/b.mov", "bbb");
    dir.write("r/sub/deeper/c.mov", "c");
    dir.write("r/other/d.mov", "dddd");
    runner.app().use_files(files);
  }

  std::set<std::string> listed() {
    const Answer got = runner.call("read_dir_recursive", {{"path", root}});
    EXPECT_TRUE(got.ok) << got.value;
    std::set<std::string> relative;
    for (const auto& entry : got.value) relative.insert(entry["relativePath"]);
    return relative;
  }

  TempDir dir;
  // Members are built in declaration order, so `dir` exists before `root` is taken from it, and
  // `table` exists before `runner` is given it.
  std::string root = (dir / "r").string();
  CommandTable table = file_table();
  CommandRunner runner{table};
  FaultyFileSystem files;
};

TEST_F(FileCommandFaults, GetFileInfoTellsTheSystemsError) {
  // Each errno goes through a fresh fault, so one case's fault never carries into the next.
  for (const int error : {ENOENT, EACCES, EIO}) {
    SCOPED_TRACE(error);
    FaultyFileSystem faulty;
    faulty.fail({FsOp::Stat, error, 0, std::nullopt});
    runner.app().use_files(faulty);
    const Answer got = runner.call("get_file_info", {{"path", root + "/a.mov"}});
    ASSERT_FALSE(got.ok);
    EXPECT_EQ(got.value, "Cannot read file: " + os_text(error));
  }
  // Puts back the fixture's file system, which outlives the loop's local ones.
  runner.app().use_files(files);
}

struct WalkFault {
  const char* name;
  FsOp op;
  const char* under_root;  // the folder that fails, relative to the root; "" for the root
  std::set<std::string> left;
};

// Whatever cannot be read is left out, and the walk goes on past it.
TEST_F(FileCommandFaults, ReadDirLeavesOutWhatCannotBeRead) {
  // A fault on a folder drops everything beneath it. A `sub` fault loses both `sub/b.mov` and
  // `sub/deeper/c.mov`, while a `sub/deeper` fault keeps `sub/b.mov`. Any fault on the root leaves
  // an empty set.
  const WalkFault cases[] = {
      {"root unreadable", FsOp::Stat, "", {}},
      {"root not opened", FsOp::OpenFolder, "", {}},
      {"root not listed", FsOp::List, "", {}},
      {"subfolder not opened", FsOp::OpenFolder, "sub", {"a.mov", "other/d.mov"}},
      {"subfolder not listed", FsOp::List, "sub", {"a.mov", "other/d.mov"}},
      {"deeper not opened", FsOp::OpenFolder, "sub/deeper", {"a.mov", "sub/b.mov", "other/d.mov"}},
  };
  for (const WalkFault& c : cases) {
    for (const int error : {EACCES, EIO}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(error));
      FaultyFileSystem faulty;
      const std::string under = c.under_root;
      // Root cases use the root path itself rather than the root joined with an empty part.
      faulty.fail({c.op, error, 0, under.empty() ? platform::Path(root) : platform::Path(root) / under});
      runner.app().use_files(faulty);
      EXPECT_EQ(listed(), c.left);
    }
  }
  runner.app().use_files(files);
  // With the fault-free file system back, all four files are listed, so no fault outlived its
  // case.
  EXPECT_EQ(listed(), (std::set<std::string>{"a.mov", "sub/b.mov", "sub/deeper/c.mov", "other/d.mov"}));
}

}  // namespace
}  // namespace pellux::testing
