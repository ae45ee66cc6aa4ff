#include <gtest/gtest.h>

#include <cerrno>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace pellux::testing {
namespace {

// A folder's sync fails as every other operation of the seam does: with the
// system's error.
TEST(SystemFiles, SyncsAFolderOrAnswersTheSystemsError) {
  TempDir dir;
  platform::FileSystem& files = platform::system_files();
  EXPECT_TRUE(files.sync_folder(dir.path()).ok());

  const platform::FsStatus missing = files.sync_folder(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");

  const platform::FsStatus not_a_folder = files.sync_folder(dir.write("file", "x"));
  ASSERT_FALSE(not_a_folder.ok());
  EXPECT_EQ(not_a_folder.error().code, ENOTDIR);
}

}  // namespace
}  // namespace pellux::testing
