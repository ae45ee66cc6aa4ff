#include <cerrno>

#include "downloads/worker.h"
#include "fixture.h"
#include "support/faulty_file_system.h"

namespace pellux::testing {
namespace {

using namespace std::chrono_literals;

class DownloadFileFaults : public DownloadFixture {
 protected:
  void SetUp() override { runner.app().use_files(files); }
  std::filesystem::path target() const { return dir / "video.bin"; }

  FaultyFileSystem files;
};

// What is on disk before the download, a failing operation, and the text.
struct DownloadFault {
  const char* name;
  std::size_t on_disk;  // bytes of the content already at the target
  bool overwrite;
  FsOp op;
  int error;
  int nth;  // the n-th call on the target; 0 for every call
  std::string prefix;
};

TEST_F(DownloadFileFaults, EachFailureHasItsText) {
  const std::string content = sample_content(3000);
  const DownloadFault cases[] = {
      {"open", 0, false, FsOp::OpenWrite, EACCES, 0, ""},
      {"write", 0, false, FsOp::Write, ENOSPC, 0, ""},
      {"flush", 0, false, FsOp::Close, EIO, 0, "Failed to flush file: "},
      // The first look measures the file before the request; the second one
      // is at the end.
      {"length at the end", 0, false, FsOp::Stat, EIO, 2, "Failed to read file metadata: "},
      {"overwrite", 100, true, FsOp::Remove, EBUSY, 0, ""},
      {"resume length", 100, false, FsOp::WriteInfo, EIO, 0, ""},
      {"416, unreadable", 3000, false, FsOp::Stat, EACCES, 2, "Failed to read file metadata: "},
      {"416, gone", 3000, false, FsOp::Stat, ENOENT, 2, "File does not exist for resume"},
  };
  ScriptServer server(serving(content));
  for (const DownloadFault& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target());
    if (c.on_disk > 0) dir.write("video.bin", content.substr(0, c.on_disk));
    FaultyFileSystem faulty;
    faulty.fail({c.op, c.error, c.nth, target()});
    runner.app().use_files(faulty);
    json args = download_args(server.url(), target());
    args["overwrite"] = c.overwrite;

    const Answer got = runner.call("download_file_resumable", args);

    ASSERT_FALSE(got.ok) << got.value;
    const bool gone = c.error == ENOENT;
    EXPECT_EQ(got.value, gone ? c.prefix : c.prefix + os_text(c.error));
    EXPECT_FALSE(registered("v1"));
  }
  runner.app().use_files(files);
}

TEST_F(DownloadFileFaults, MakingTheFolderFails) {
  ScriptServer server(serving("abc"));
  files.fail({FsOp::CreateFolders, EACCES, 0, std::nullopt});
  const Answer got = download(server.url(), dir / "new" / "video.bin");
  ASSERT_FALSE(got.ok);
  EXPECT_EQ(got.value, os_text(EACCES));
  EXPECT_TRUE(server.requests().empty());
}

// A disk that fills up half-way leaves the bytes written so far; the resume
// that follows appends the rest, and the file is the content byte for byte.
TEST_F(DownloadFileFaults, AWriteThatFailsHalfWayIsCompletedByAResume) {
  // Pieces are gathered into large writes, so the third one is mid-file.
  const std::string content = sample_content(4 * downloads::kWriteGatherBytes + 1000);
  ScriptServer server(serving(content, slow_pieces(32 * 1024, 5ms)));
  files.fail({FsOp::Write, ENOSPC, 3, std::nullopt});

  const Answer failed = download(server.url(), target());
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, os_text(ENOSPC));
  const std::string partial = read_bytes(target());
  ASSERT_GT(partial.size(), 0u);
  ASSERT_LT(partial.size(), content.size());
  EXPECT_EQ(partial, content.substr(0, partial.size()));

  FaultyFileSystem healthy;
  runner.app().use_files(healthy);
  const Answer resumed = download(server.url(), target());
  ASSERT_TRUE(resumed.ok) << resumed.value;
  EXPECT_EQ(server.requests().back().header("range"), "bytes=" + std::to_string(partial.size()) + "-");
  EXPECT_EQ(read_bytes(target()), content);
}

// A slow disk holds each piece longer, and a pause still lands between two
// of them; what was written stays a prefix of the content.
TEST_F(DownloadFileFaults, APauseReachesADownloadOnASlowDisk) {
  // Long enough that the second gathered write is far from the end.
  const std::string content = sample_content(8 * downloads::kWriteGatherBytes);
  ScriptServer server(serving(content, slow_pieces(32 * 1024, 5ms)));
  files.slow(FsOp::Write, 20ms);
  auto answer = start_download(server.url(), target());
  ASSERT_TRUE(eventually([&] { return files.calls(FsOp::Write) >= 2; }));
  EXPECT_TRUE(runner.call("pause_download", {{"videoId", "v1"}}).ok);
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  const Answer paused = answer.get();
  ASSERT_TRUE(paused.ok) << paused.value;
  EXPECT_EQ(paused.value, json({{"status", "paused"}}));
  const std::string partial = read_bytes(target());
  EXPECT_LT(partial.size(), content.size());
  EXPECT_EQ(partial, content.substr(0, partial.size()));
}

struct VerifyFault {
  int error;
  bool rejected;  // otherwise the "missing" verdict
};

TEST_F(DownloadFileFaults, VerifyCallsOnlyAnAbsentFileMissing) {
  const auto file = dir.write("video.bin", "x");
  const VerifyFault cases[] = {{ENOENT, false}, {ENOTDIR, false}, {EACCES, true}, {EIO, true}};
  for (const VerifyFault& c : cases) {
    SCOPED_TRACE(c.error);
    FaultyFileSystem faulty;
    faulty.fail({FsOp::Stat, c.error, 0, std::nullopt});
    runner.app().use_files(faulty);
    const Answer got = runner.call("verify_download_file", {{"localPath", file.string()}});
    EXPECT_EQ(got.ok, !c.rejected);
    if (c.rejected) {
      EXPECT_EQ(got.value, os_text(c.error));
    } else {
      EXPECT_EQ(got.value["status"], "missing");
    }
  }
  runner.app().use_files(files);
}

struct DeleteFault {
  FsOp op;
  int error;
  json answer;  // a text is a rejection
};

TEST_F(DownloadFileFaults, DeleteFailuresNameThePathAndTheCause) {
  const auto file = dir.write("video.bin", "x").string();
  const DeleteFault cases[] = {
      {FsOp::Stat, ENOENT, false},
      {FsOp::Stat, EIO, "Failed to delete " + file + ": " + os_text(EIO)},
      {FsOp::Remove, EACCES, "Failed to delete " + file + ": " + os_text(EACCES)},
      {FsOp::Remove, EBUSY, "Failed to delete " + file + ": " + os_text(EBUSY)},
  };
  for (const DeleteFault& c : cases) {
    SCOPED_TRACE(c.error);
    FaultyFileSystem faulty;
    faulty.fail({c.op, c.error, 0, std::nullopt});
    runner.app().use_files(faulty);
    const Answer got = runner.call("delete_download_file", {{"path", file}});
    EXPECT_EQ(got.ok, c.answer.is_boolean());
    EXPECT_EQ(got.value, c.answer);
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  runner.app().use_files(files);
}

}  // namespace
}  // namespace pellux::testing
