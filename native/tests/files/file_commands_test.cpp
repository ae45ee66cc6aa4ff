/*
 * Tests for the file commands, run against the real filesystem in temporary folders. get_file_info
 * reports a name and an unsigned size for files, links, folders and paths without a usable last
 * component, and it reports system errors. Through the command table, it answers with sorted keys
 * and rejects missing arguments. read_dir_recursive lists only the files reached through real
 * folders, with each subtree kept together. It skips folders it cannot read, reaches depths past
 * PATH_MAX, and accepts a file, a link or a trailing-separator root.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <set>
#include <vector>

#include "files/commands.h"
#include "support/command_runner.h"
#include "support/temp_dir.h"

namespace pellux::files {
namespace {

namespace fs = std::filesystem;
using pellux::testing::TempDir;

// Builds a fresh table holding whatever register_commands adds, so each dispatcher test starts
// from the same set of commands.
CommandTable file_table() {
  CommandTable t;
  register_commands(t);
  return t;
}

TEST(GetFileInfo, Answers) {
  TempDir dir;
  dir.write("clip.mp4", std::string(1234, 'x'));
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "clip.mp4", dir / "link.mp4");
  // The name byte is not valid UTF-8, so the expected name is "unknown", but the size is still
  // read.
  const std::string invalid_name = "bad\xff.mov";
  dir.write(invalid_name, "12");

  struct Case {
    std::string path;
    std::string name;
    std::optional<std::uint64_t> size;
  };
  // A folder's size depends on the filesystem, so the expected value is taken from stat rather
  // than written down.
  struct stat folder_stat {};
  ::stat((dir / "folder").c_str(), &folder_stat);
  // "/" and "folder/.." have no final name to report, so they answer "unknown", and their size is
  // only checked for type. The folder given with a trailing slash still answers "folder".
  const std::vector<Case> cases = {
      {(dir / "clip.mp4").string(), "clip.mp4", 1234},
      {(dir / "link.mp4").string(), "link.mp4", 1234},  // follows the link
      {(dir / "folder").string() + "/", "folder", static_cast<std::uint64_t>(folder_stat.st_size)},
      {"/", "unknown", std::nullopt},
      {(dir / "folder" / "..").string(), "unknown", std::nullopt},
      {(dir / invalid_name).string(), "unknown", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = get_file_info(platform::system_files(), c.path);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->at("name"), c.name);
    if (c.size) {
      EXPECT_EQ(result->at("size"), *c.size);
    }
    // Every answer must carry an unsigned size, including the cases whose value is not compared.
    EXPECT_TRUE(result->at("size").is_number_unsigned());
  }
}

TEST(GetFileInfo, MissingFileTellsTheSystemError) {
  TempDir dir;
  auto result = get_file_info(platform::system_files(), (dir / "absent").string());
  ASSERT_FALSE(result.ok());
  // The error text is built as "Cannot read file: ", then the system's description, then the errno
  // in parentheses.
  EXPECT_EQ(result.error().message, "Cannot read file: No such file or directory (os error 2)");
}

TEST(GetFileInfo, ThroughTheDispatcherKeysAreSorted) {
  TempDir dir;
  const auto file = dir.write("a.txt", "hello");
  const CommandTable table = file_table();
  pellux::testing::CommandRunner runner(table);
  const auto answer = runner.call("get_file_info", json{{"path", file.string()}});
  ASSERT_TRUE(answer.ok);
  // The keys come out alphabetically, which puts name before size.
  EXPECT_EQ(answer.value.dump(), R"({"name":"a.txt","size":5})");
  EXPECT_EQ(
      runner.call("get_file_info", json::object()).value,
      "invalid args `path` for command `get_file_info`: command get_file_info missing required key path");
}

// Every listed entry, keyed by relative path, for order-insensitive checks.
std::map<std::string, json> by_relative_path(const json& list) {
  // A repeated relative path would overwrite its earlier entry, so the map holds one entry per
  // path.
  std::map<std::string, json> out;
  for (const auto& e : list) out[e.at("relativePath")] = e;
  return out;
}

TEST(ReadDirRecursive, WalkRules) {
  TempDir dir;
  const fs::path root = dir / "Shoot";
  dir.write("Shoot/day1/a.mov", "aaaa");
  dir.write("Shoot/day1/deeper/b.mov", "bb");
  dir.write("Shoot/top.mp4", "t");
  dir.write("Shoot/.hidden", "h");
  fs::create_directories(root / "empty" / "nested");
  fs::create_symlink(root / "top.mp4", root / "link-to-file");
  fs::create_symlink(dir / "outside", root / "link-to-folder");
  dir.write("outside/secret.txt", "s");
  fs::create_directories(root / "locked");
  dir.write("Shoot/locked/x.mov", "x");
  // A process running as root reads through permissions, so the locked folder stays readable and
  // its file is then expected.
  const bool can_lock = ::geteuid() != 0;  // root reads through permissions
  // With no permissions the folder cannot be opened, and the walk must skip it rather than fail
  // the whole listing.
  if (can_lock) fs::permissions(root / "locked", fs::perms::none);

  const json list = read_dir_recursive(platform::system_files(), root.string());
  const auto entries = by_relative_path(list);
  // The expected set leaves out both links, the outside file, the empty folders and every folder
  // entry itself.
  std::set<std::string> expected = {"day1/a.mov", "day1/deeper/b.mov", "top.mp4", ".hidden"};
  if (!can_lock) expected.insert("locked/x.mov");
  std::set<std::string> got;
  for (const auto& [rel, e] : entries) got.insert(rel);
  EXPECT_EQ(got, expected);

  const json& a = entries.at("day1/a.mov");
  EXPECT_EQ(a.at("path"), root.string() + "/day1/a.mov");
  EXPECT_EQ(a.at("parentPath"), "day1");
  EXPECT_EQ(a.at("name"), "a.mov");
  EXPECT_EQ(a.at("size"), 4u);
  EXPECT_EQ(entries.at("top.mp4").at("parentPath"), "");
  EXPECT_EQ(entries.at("day1/deeper/b.mov").at("parentPath"), "day1/deeper");
  // The serialized entry must begin with "name", the alphabetically first of its keys.
  EXPECT_EQ(a.dump().substr(0, 7), R"({"name")");
}

TEST(ReadDirRecursive, DepthFirstOrder) {
  TempDir dir;
  for (const char* name :
       {"r/s1/f1", "r/s1/f2", "r/s1/inner/g", "r/s1/inner/h", "r/s2/k", "r/top1", "r/top2"}) {
    dir.write(name, "x");
  }
  const json list = read_dir_recursive(platform::system_files(), (dir / "r").string());
  ASSERT_EQ(list.size(), 7u);
  // Whatever order the system lists a folder in, each subtree comes out as one block.
  for (const std::string prefix : {"s1/", "s1/inner/", "s2/"}) {
    SCOPED_TRACE(prefix);
    std::vector<int> positions;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
      if (list[i].at("relativePath").get<std::string>().starts_with(prefix)) positions.push_back(i);
    }
    ASSERT_FALSE(positions.empty());
    // The positions are contiguous exactly when the span equals the count. For example, matches at
    // 2, 3, 4 and 5 give 5 - 2 + 1 = 4, which equals 4 matches.
    EXPECT_EQ(positions.back() - positions.front() + 1, static_cast<int>(positions.size()));
  }
}

// Folders nested past the system's path limit, one file in each, made and
// removed relative to their parents (a full path would be refused).
class DeepTree {
 public:
  // Each level creates its file and its folder through the parent's descriptor, so no call ever
  // passes a path longer than one name.
  DeepTree(const fs::path& root, int levels) {
    fds_.push_back(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < levels; ++i) {
      const int fd = fds_.back();
      const int file = ::openat(fd, file_name(i).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      EXPECT_GE(file, 0);
      ::close(file);
      EXPECT_EQ(::mkdirat(fd, folder_name().c_str(), 0755), 0);
      fds_.push_back(::openat(fd, folder_name().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      EXPECT_GE(fds_.back(), 0);
    }
  }
  ~DeepTree() {
    // The loop works from the deepest folder upward. Each folder is emptied before its parent
    // removes it: descriptor i is closed, then file i-1 and folder i are unlinked from descriptor
    // i-1.
    for (std::size_t i = fds_.size() - 1; i > 0; --i) {
      ::close(fds_[i]);
      ::unlinkat(fds_[i - 1], file_name(static_cast<int>(i - 1)).c_str(), 0);
      ::unlinkat(fds_[i - 1], folder_name().c_str(), AT_REMOVEDIR);
    }
    ::close(fds_[0]);
  }
  // Each level adds 251 bytes of path, the 250-character name plus its separator.
  static std::string folder_name() { return std::string(250, 'd'); }
  static std::string file_name(int level) { return "f" + std::to_string(level) + ".mov"; }

 private:
  std::vector<int> fds_;
};

TEST(ReadDirRecursive, ListsFilesBeyondThePathLimit) {
  TempDir dir;
  // 20 levels of 251 bytes make about 5,020 bytes, past Linux's PATH_MAX of 4096.
  constexpr int kLevels = 20;  // about 5,000 bytes of path at the bottom
  const DeepTree tree(dir.path(), kLevels);

  const json list = read_dir_recursive(platform::system_files(), dir.path().string());

  // Only files are listed, one per level, so there are exactly kLevels entries.
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kLevels));
  std::set<std::string> names;
  std::size_t longest = 0;
  for (const auto& entry : list) {
    names.insert(entry.at("name").get<std::string>());
    longest = std::max(longest, entry.at("path").get<std::string>().size());
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kLevels));
  // A path longer than PATH_MAX shows that the walk reached the deep levels.
  EXPECT_GT(longest, static_cast<std::size_t>(PATH_MAX));
}

TEST(ReadDirRecursive, RootForms) {
  TempDir dir;
  const auto file = dir.write("single.mov", "12345");
  dir.write("real/in.mov", "i");
  fs::create_symlink(dir / "real", dir / "root-link");

  // A file given as the root lists itself, with empty relative and parent paths.
  const json single = read_dir_recursive(platform::system_files(), file.string());
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].at("path"), file.string());
  EXPECT_EQ(single[0].at("relativePath"), "");
  EXPECT_EQ(single[0].at("parentPath"), "");
  EXPECT_EQ(single[0].at("size"), 5u);

  // A root that does not exist yields an empty list rather than an error.
  EXPECT_EQ(read_dir_recursive(platform::system_files(), (dir / "missing").string()), json::array());

  // A linked root is followed, but the reported paths keep the link's name rather than the
  // target's.
  const json through_link = read_dir_recursive(platform::system_files(), (dir / "root-link").string());
  ASSERT_EQ(through_link.size(), 1u);
  EXPECT_EQ(through_link[0].at("path"), (dir / "root-link").string() + "/in.mov");

  // A root that already ends in a separator gets none added.
  const json trailing = read_dir_recursive(platform::system_files(), (dir / "real").string() + "/");
  ASSERT_EQ(trailing.size(), 1u);
  EXPECT_EQ(trailing[0].at("path"), (dir / "real").string() + "/in.mov");
}

TEST(ReadDirRecursive, NamesThatAreNotUtf8GetReplacementCharacters) {
  TempDir dir;
  dir.write("r/caf\xe9.mov", "c");
  const json list = read_dir_recursive(platform::system_files(), (dir / "r").string());
  ASSERT_EQ(list.size(), 1u);
  // The byte that is not UTF-8 becomes the replacement character, and the rest of the name is
  // kept.
  EXPECT_EQ(list[0].at("name"), "caf\xEF\xBF\xBD.mov");
  // Serialization must not throw, which it would if any raw bytes that are not UTF-8 were left in
  // the entry.
  EXPECT_NO_THROW((void)list.dump());
}

}  // namespace
}  // namespace pellux::files
