/*
 * Checks, one table row at a time, that each failing file-system operation comes back with its own
 * text. The fixture installs a filesystem that fails a chosen operation with a chosen errno, then
 * runs one of five commands. Path commands get the failure before the call, and handle commands
 * only after their handle is opened. Validation answers succeed with valid false and the text as
 * reason, the other commands fail with the text as their value, and no chunk may reach the
 * storage.
 */
#include <cerrno>

#include "support/faulty_file_system.h"
#include "uploads/storage_fixture.h"

namespace pellux::testing {
namespace {

// Ten bytes, so the chunk range of offset 2 and length 5 lies inside the file and only the
// injected failure can stop the read; the read texts below repeat those three numbers.
const std::string kContent = "0123456789";

// One failing file operation and the text it must come back as: the answer's
// error for the chunk and handle commands, the `reason` for the validation.
struct FaultCase {
  // "open", "validate", "validate by handle", "chunk by path", "chunk by handle"
  const char* command;
  // The file-system operation made to fail, and below it the errno it fails with.
  FsOp op;
  int error;
  // Builds the expected text from the test file's path and the injected errno; several builders
  // ignore one of the two.
  std::string (*expected)(const std::string& path, int error);
};

class UploadFileFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  // The storage is started so the chunk commands have a live URL, and the failing filesystem is
  // installed before any command runs, so every file operation of the app goes through it.
  void SetUp() override {
    storage.start();
    runner.app().use_files(files);
  }

  Answer run(const FaultCase& c) {
    const std::string command = c.command;
    // Handle commands branch off before the failure is set, since their own open must succeed
    // first.
    if (command == "chunk by handle" || command == "validate by handle") return run_by_handle(c);
    files.fail({c.op, c.error, 0, std::nullopt});
    if (command == "open") return runner.call("open_upload_file", {{"filePath", file}});
    if (command == "validate") {
      return runner.call("validate_file_for_upload", {{"filePath", file}, {"expectedSize", kContent.size()}});
    }
    return runner.call("upload_chunk_to_url", chunk_args("filePath", file, 2, 5, storage.url("/ok")));
  }

  // The handle is opened before the fault is put in, so that only its reads fail.
  Answer run_by_handle(const FaultCase& c) {
    const Answer opened = runner.call("open_upload_file", {{"filePath", file}});
    EXPECT_TRUE(opened.ok) << opened.value;
    files.fail({c.op, c.error, 0, std::nullopt});
    // If the open failed, EXPECT_TRUE reports it but the call still goes on with an empty handle
    // id.
    const std::string handle = opened.value.value("handleId", "");
    if (std::string(c.command) == "validate by handle") {
      return runner.call("validate_file_for_upload",
                         {{"filePath", file}, {"expectedSize", kContent.size()}, {"handleId", handle}});
    }
    return runner.call("upload_chunk_from_handle", chunk_args("handleId", handle, 2, 5, storage.url("/ok")));
  }

  TempDir dir;
  std::string file = dir.write("video.bin", kContent).string();
  Storage storage;
  CommandRunner runner{upload_table()};
  FaultyFileSystem files;
};

TEST_P(UploadFileFaults, EachFailureHasItsText) {
  const FaultCase& c = GetParam();
  const Answer got = run(c);
  const std::string expected = c.expected(file, c.error);
  // Validation reports a bad file inside a successful answer, so the text sits in `reason`; the
  // other commands fail and the text is the whole value.
  if (std::string(c.command).starts_with("validate")) {
    ASSERT_TRUE(got.ok) << got.value;
    EXPECT_EQ(got.value["valid"], false);
    EXPECT_EQ(got.value["reason"], expected);
  } else {
    ASSERT_FALSE(got.ok) << got.value;
    EXPECT_EQ(got.value, expected);
  }
  EXPECT_TRUE(storage.puts().empty()) << "nothing is sent from a file that failed";
}

// Only the missing-file text ignores the errno; it names the path instead.
std::string not_found(const std::string& path, int) { return "File not found: " + path; }
std::string open_failed(const std::string& path, int error) {
  return "Cannot open file: " + path + " \u2014 " + os_text(error);
}
// Unlike open_failed, the chunk command's text leaves the path out.
std::string chunk_open_failed(const std::string&, int error) {
  return "Cannot open file: " + os_text(error) + " \u2014 does it still exist?";
}
std::string metadata_failed(const std::string&, int error) {
  return "Cannot read file metadata: " + os_text(error);
}
std::string open_for_reading_failed(const std::string&, int error) {
  return "Cannot open file for reading: " + os_text(error);
}
std::string not_readable(const std::string&, int error) { return "File is not readable: " + os_text(error); }
std::string read_failed_by_path(const std::string&, int error) {
  return "Read failed (offset=2, length=5, fileSize=10): " + os_text(error);
}
std::string read_failed_by_handle(const std::string&, int error) {
  return "Read failed (offset=2, length=5): " + os_text(error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UploadFileFaults,
    ::testing::Values(FaultCase{"open", FsOp::Stat, ENOENT, not_found},
                      FaultCase{"open", FsOp::OpenRead, EACCES, open_failed},
                      FaultCase{"open", FsOp::OpenRead, EIO, open_failed},
                      FaultCase{"open", FsOp::ReadInfo, EIO, metadata_failed},
                      FaultCase{"validate", FsOp::Stat, ENOENT, not_found},
                      FaultCase{"validate", FsOp::Stat, EACCES, metadata_failed},
                      FaultCase{"validate", FsOp::Stat, EIO, metadata_failed},
                      FaultCase{"validate", FsOp::OpenRead, EACCES, open_for_reading_failed},
                      FaultCase{"validate", FsOp::Read, EIO, not_readable},
                      FaultCase{"validate by handle", FsOp::ReadInfo, EIO, metadata_failed},
                      FaultCase{"validate by handle", FsOp::Read, EIO, not_readable},
                      FaultCase{"chunk by path", FsOp::OpenRead, EACCES, chunk_open_failed},
                      FaultCase{"chunk by path", FsOp::ReadInfo, EIO, metadata_failed},
                      FaultCase{"chunk by path", FsOp::Read, EIO, read_failed_by_path},
                      FaultCase{"chunk by handle", FsOp::Read, EIO, read_failed_by_handle}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      // A row's name is its command with spaces turned to underscores plus its index, e.g. the
      // last row, index 14, becomes chunk_by_handle_14, so rows that share a command stay
      // distinct.
      std::string name = info.param.command;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name + "_" + std::to_string(info.index);
    });

// A stat that cannot tell whether anything is there is no "File not found":
// the open then says what is wrong, or, when it succeeds, the file is used.
TEST(UploadFileStat, AnUnreadableLookIsNotANotFound) {
  TempDir dir;
  const std::string file = dir.write("video.bin", kContent).string();
  CommandRunner runner{upload_table()};
  FaultyFileSystem files;
  // EIO on stat, unlike ENOENT above, must not end the open: the real open and metadata read still
  // succeed, and the size of 10 shows the file was used.
  files.fail({FsOp::Stat, EIO, 0, std::nullopt});
  runner.app().use_files(files);
  const Answer opened = runner.call("open_upload_file", {{"filePath", file}});
  ASSERT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(opened.value["fileSize"], kContent.size());
}

}  // namespace
}  // namespace pellux::testing
