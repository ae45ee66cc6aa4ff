#include <gtest/gtest.h>

#include <cerrno>

#include "shell/log.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace pellux::shell::log {
namespace {

using pellux::testing::FaultyFileSystem;
using pellux::testing::FsOp;
using pellux::testing::os_text;
using pellux::testing::read_file;
using pellux::testing::TempDir;

TEST(LogFileFaults, AnOpenThatFailsSaysWhy) {
  for (const int error : {EACCES, ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    TempDir dir;
    FaultyFileSystem files;
    files.fail({FsOp::OpenWrite, error, 0, std::nullopt});
    LogFile file(files);
    const auto opened = file.open(dir / "pellux.log");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message, os_text(error));
    file.write("dropped\n");  // a log without a file must not stop anything
  }
}

// A line the disk did not take is not counted; the next one is written whole.
TEST(LogFileFaults, AFailedWriteIsNotCounted) {
  TempDir dir;
  FaultyFileSystem files;
  files.fail({FsOp::Write, ENOSPC, 1, std::nullopt});
  LogFile file(files);
  ASSERT_TRUE(file.open(dir / "pellux.log").ok());
  file.write("lost\n");
  EXPECT_EQ(file.size(), 0u);
  file.write("kept\n");
  EXPECT_EQ(file.size(), 5u);
  EXPECT_EQ(read_file(dir / "pellux.log"), "kept\n");
}

}  // namespace
}  // namespace pellux::shell::log
