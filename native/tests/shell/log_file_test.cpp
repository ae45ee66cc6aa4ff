/*
 * Tests the shell's log file and logger. LogFile keeps a size count and starts the file afresh at
 * a cap of 40,000 bytes, both when opening and before a write that would pass it. The cap cases
 * are traced with byte counts. A link or second name at the log's name is replaced, never written
 * through. Logger makes missing folders and writes one formatted line per record. New folders and
 * the file are owner-only whatever the umask.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "shell/log.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pellux::shell::log {
namespace {

using pellux::testing::mode_of;
using pellux::testing::read_file;
using pellux::testing::ScopedUmask;
using pellux::testing::TempDir;

// Fills the file before a case so its size, not its content, is what counts.
std::string filled(std::size_t bytes) { return std::string(bytes, 'x'); }

struct WriteCase {
  const char* name;
  std::size_t existing;  // bytes in the file before the write
  std::size_t line;      // bytes of the line written
  std::size_t expected;  // file size afterwards
  bool started_afresh;   // only the new line is left
};

class LogFileWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(LogFileWrites, KeepsTheCap) {
  const WriteCase& c = GetParam();
  TempDir dir;
  const auto path = dir.write("Pellux.log", filled(c.existing));
  LogFile file;
  ASSERT_TRUE(file.open(path).ok());
  // The line is exactly c.line bytes, its last one a newline.
  const std::string line = std::string(c.line - 1, 'n') + "\n";
  file.write(line);
  EXPECT_EQ(file.size(), c.expected);
  const std::string content = read_file(path);
  EXPECT_EQ(content.size(), c.expected);
  if (c.started_afresh) {
    EXPECT_EQ(content, line);
  } else {
    EXPECT_EQ(content, filled(c.existing) + line);
  }
}

// Traced: 39,990 + 10 = 40,000 appends, since reaching the cap is allowed; 39,990 + 11 = 40,001
// starts afresh and leaves only the 11-byte line. A 50,000-byte line replaces a used file, but
// goes whole into an empty one.
INSTANTIATE_TEST_SUITE_P(
    Rules, LogFileWrites,
    ::testing::Values(WriteCase{"past_the_cap_rotates", 39'990, 20, 20, true},
                      WriteCase{"up_to_the_cap_appends", 39'990, 10, 40'000, false},
                      WriteCase{"one_byte_over_rotates", 39'990, 11, 11, true},
                      WriteCase{"long_line_into_a_used_file_starts_afresh", 100, 50'000, 50'000, true},
                      WriteCase{"long_line_into_an_empty_file_is_written_whole", 0, 50'000, 50'000, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
  const char* name;
  std::size_t existing;
  std::size_t expected;
};

class LogFileOpens : public ::testing::TestWithParam<OpenCase> {};

TEST_P(LogFileOpens, StartsAfreshAtTheCap) {
  const OpenCase& c = GetParam();
  TempDir dir;
  const auto path = dir.write("Pellux.log", filled(c.existing));
  LogFile file;
  ASSERT_TRUE(file.open(path).ok());
  EXPECT_EQ(file.size(), c.expected);
  EXPECT_EQ(std::filesystem::file_size(path), c.expected);
}

// A file of 39,999 bytes is kept on open; at 40,000 or more it is emptied to 0.
INSTANTIATE_TEST_SUITE_P(Rules, LogFileOpens,
                         ::testing::Values(OpenCase{"below_the_cap_is_kept", 39'999, 39'999},
                                           OpenCase{"at_the_cap_starts_afresh", 40'000, 0},
                                           OpenCase{"past_the_cap_starts_afresh", 45'000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogFile, TheLineAfterAnOverlongOneStartsAfresh) {
  TempDir dir;
  const auto path = dir / "Pellux.log";
  LogFile file;
  ASSERT_TRUE(file.open(path).ok());
  // This line passes the cap in an empty file and is written whole; the file is then past the cap,
  // so the next write starts afresh.
  file.write(filled(45'000));
  file.write("next\n");
  EXPECT_EQ(read_file(path), "next\n");
}

TEST(Logger, CreatesTheMissingFoldersAndWritesEveryRecord) {
  TempDir dir;
  const auto folder = dir / "a" / "b" / "logs";
  Logger logger;
  logger.set_stdout(false);
  ASSERT_TRUE(logger.open_file(folder, "Pellux.log").ok());
  logger.record(Level::Trace, "t", "one");
  logger.record(Level::Error, "t", "two");
  const std::string content = read_file(folder / "Pellux.log");
  EXPECT_NE(content.find("[t][TRACE] one\n"), std::string::npos);
  EXPECT_NE(content.find("[t][ERROR] two\n"), std::string::npos);
}

// A link or a second name planted at the log's name is replaced by a new
// file, whether it is found at the start or when the file is started afresh
// at the cap: the file it leads to keeps its bytes and its mode.
TEST(LogFile, ALinkOrASecondNameAtItsNameIsReplacedNotWrittenThrough) {
  namespace fs = std::filesystem;
  enum class Plant { Symlink, DanglingSymlink, HardLink };
  for (const bool at_rotation : {false, true}) {
    for (const Plant plant : {Plant::Symlink, Plant::DanglingSymlink, Plant::HardLink}) {
      SCOPED_TRACE(::testing::Message() << (at_rotation ? "rotation " : "open ") << static_cast<int>(plant));
      TempDir dir;
      const auto path = dir / "Pellux.log";
      const auto target = dir / "target";
      if (plant != Plant::DanglingSymlink) {
        dir.write("target", "the user's own bytes");
        fs::permissions(target, fs::perms(0644));
      }
      LogFile file;
      if (at_rotation) {
        ASSERT_TRUE(file.open(path).ok());
        // Brings the file to 40,000 bytes, so the next write must start afresh; the name is then
        // swapped for a planted link before that write.
        file.write(filled(39'999) + "\n");
      }
      fs::remove(path);
      if (plant == Plant::HardLink) {
        fs::create_hard_link(target, path);
      } else {
        fs::create_symlink(target, path);
      }

      ::testing::internal::CaptureStderr();
      if (!at_rotation) {
        ASSERT_TRUE(file.open(path).ok());
      }
      file.write("next\n");
      const std::string err = ::testing::internal::GetCapturedStderr();

      // A dangling link must not create its target.
      if (plant == Plant::DanglingSymlink) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      } else {
        EXPECT_EQ(read_file(target), "the user's own bytes");
        EXPECT_EQ(mode_of(target), 0644u);
      }
      EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
      EXPECT_EQ(fs::hard_link_count(path), 1u);
      EXPECT_EQ(read_file(path), "next\n");
      if (plant != Plant::HardLink) {
        EXPECT_EQ(err,
                  "[log] Warning: a symbolic link at " + path.string() + " was replaced, not followed\n");
      } else if (!at_rotation) {
        EXPECT_EQ(err, "[log] Warning: a hard-linked file at " + path.string() +
                           " was replaced, not written through\n");
      } else {
        // A hard link planted before a rotation gets no warning, because starting afresh removes
        // the name regardless.
        EXPECT_EQ(err, "") << "starting afresh removes whatever file is at the name";
      }
    }
  }
}

// The folders the logger makes and the log itself are the user's alone,
// also a log left by an earlier run; a folder that was there keeps its mode.
TEST(Logger, ItsFoldersAndFileAreTheUsersAloneWhateverTheUmask) {
  namespace fs = std::filesystem;
  // Under umask 0277, which clears the owner's write bit, the expected modes still hold, so they
  // cannot come from the umask alone.
  for (const mode_t mask : {022, 0, 0277}) {
    for (const bool earlier_log : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "umask " << std::oct << mask << (earlier_log ? " earlier log" : ""));
      TempDir dir;
      fs::create_directory(dir / "existing");
      fs::permissions(dir / "existing", fs::perms(0755));
      const auto folder = dir / "existing" / "app" / "logs";
      // An earlier log with mode 0644 must end up 0600; with it present the folders already exist,
      // so only the file's mode is checked.
      if (earlier_log) {
        dir.write("existing/app/logs/Pellux.log", "earlier\n");
        fs::permissions(folder / "Pellux.log", fs::perms(0644));
      }
      ScopedUmask umask(mask);
      Logger logger;
      logger.set_stdout(false);
      ASSERT_TRUE(logger.open_file(folder, "Pellux.log").ok());
      logger.record(Level::Info, "t", "one");

      EXPECT_EQ(mode_of(dir / "existing"), 0755u);
      if (!earlier_log) {
        EXPECT_EQ(mode_of(dir / "existing" / "app"), 0700u);
        EXPECT_EQ(mode_of(folder), 0700u);
      }
      EXPECT_EQ(mode_of(folder / "Pellux.log"), 0600u);
      EXPECT_NE(read_file(folder / "Pellux.log").find("[t][INFO] one\n"), std::string::npos);
    }
  }
}

TEST(Logger, FailsWhenTheFolderCannotBeMade) {
  TempDir dir;
  // A regular file stands where a folder of the path must be made, so making it fails.
  dir.write("file", "");
  Logger logger;
  logger.set_stdout(false);
  EXPECT_FALSE(logger.open_file(dir / "file" / "logs", "Pellux.log").ok());
}

TEST(LogRecord, IsOneUtcLineWithTargetAndLevel) {
  using namespace std::chrono;
  // The 700 ms are dropped: the record shows the time only to the second.
  const auto when =
      sys_days{year{2025} / March / 1} + hours{14} + minutes{5} + seconds{9} + milliseconds{700};
  EXPECT_EQ(format_record(when, "some.target", Level::Info, "hello"),
            "[2025-03-01][14:05:09][some.target][INFO] hello\n");
  // A newline in the message becomes a space, keeping each record on one line.
  EXPECT_EQ(format_record(when, "x", Level::Warn, "two\nlines"),
            "[2025-03-01][14:05:09][x][WARN] two lines\n");
  const std::pair<Level, const char*> words[] = {{Level::Error, "ERROR"},
                                                 {Level::Warn, "WARN"},
                                                 {Level::Info, "INFO"},
                                                 {Level::Debug, "DEBUG"},
                                                 {Level::Trace, "TRACE"}};
  for (const auto& [level, word] : words) EXPECT_EQ(level_word(level), word);
}

}  // namespace
}  // namespace pellux::shell::log
