/*
 * Exercises the upload file commands against real files in a temporary folder: opening numbered
 * handles, refusing anything that is not a regular file, closing handles one by one, reading
 * chunks through a handle, and validation by path or by handle. Each test gets a fresh folder and
 * command runner, so handle numbers start again at zero. Special files (a bound socket, a FIFO, a
 * folder, a device) come from ordinary system calls, and file times are set to the nanosecond to
 * check how currentMtime is derived.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "uploads/storage_fixture.h"

namespace pellux::testing {
namespace {

class FileHandleTest : public ::testing::Test {
 protected:
  TempDir dir;
  CommandRunner runner{upload_table()};
};

// A path whose metadata reads but which cannot be opened: a bound local socket.
std::string bound_socket(const TempDir& dir) {
  const std::string path = (dir / "sock").string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The value-initialised address keeps its last byte zero, so copying at most one byte fewer
  // leaves sun_path terminated even if a long path is cut.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  ::close(fd);
  return path;
}

TEST_F(FileHandleTest, HandleIdsCountFromZeroAndFailedOpensUseNoNumber) {
  const std::string a = dir.write("a.bin", "hello").string();
  const std::string missing = (dir / "nope.bin").string();
  const std::string unopenable = bound_socket(dir);
  struct Step {
    std::string path;
    json answer;
    bool ok;
  };
  // Successful opens number their handles 0, 1, 2, 3 although a failed open lies between each
  // pair, so a missing file, an empty path or a non-regular file takes no number. The empty path
  // is answered as not found with nothing after the colon.
  const std::vector<Step> steps = {
      {a, {{"fileSize", 5}, {"handleId", "upload_handle_0"}}, true},
      {missing, "File not found: " + missing, false},
      {a, {{"fileSize", 5}, {"handleId", "upload_handle_1"}}, true},
      {"", "File not found: ", false},
      {a, {{"fileSize", 5}, {"handleId", "upload_handle_2"}}, true},
      {unopenable, "Not a regular file: " + unopenable, false},
      {a, {{"fileSize", 5}, {"handleId", "upload_handle_3"}}, true},
  };
  for (const auto& step : steps) {
    const auto got = runner.call("open_upload_file", {{"filePath", step.path}});
    EXPECT_EQ(got.ok, step.ok);
    EXPECT_EQ(got.value, step.answer);
  }
}

// Only regular files are read: a FIFO would hang the open until a writer
// came, beyond the reach of any pause, and a device or folder is no upload.
TEST_F(FileHandleTest, SourcesThatAreNotRegularFilesAreRefusedAtOnce) {
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = (dir / "folder").string();
  std::filesystem::create_directory(folder);
  // /dev/null is a character device; the socket's metadata can be read but it cannot be opened.
  const std::vector<std::string> sources = {fifo, "/dev/null", folder, bound_socket(dir)};
  for (const auto& source : sources) {
    for (const char* command : {"open_upload_file", "upload_chunk_to_url"}) {
      SCOPED_TRACE(std::string(command) + " " + source);
      // Length 0 at offset 0 and a URL nothing should answer: the refusal has to come before any
      // range check or request.
      const json args = std::string(command) == "open_upload_file"
                            ? json{{"filePath", source}}
                            : chunk_args("filePath", source, 0, 0, "http://127.0.0.1:9/never");
      auto pending = runner.start(command, args);
      // The ten-second bound turns a hanging open into a failed assertion instead of a stuck run.
      ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the call hangs";
      const Answer got = pending.get();
      EXPECT_FALSE(got.ok);
      EXPECT_EQ(got.value, "Not a regular file: " + source);
    }
  }
  // None of the refused calls took a handle number, so the first real open still gets
  // upload_handle_0.
  EXPECT_EQ(
      runner.call("open_upload_file", {{"filePath", dir.write("a.bin", "x").string()}}).value.at("handleId"),
      "upload_handle_0");
}

TEST_F(FileHandleTest, TwoHandlesOfOnePathCloseIndependently) {
  Storage storage;
  storage.start();
  const std::string a = dir.write("a.bin", "0123456789").string();
  const std::string first = runner.call("open_upload_file", {{"filePath", a}}).value["handleId"];
  const std::string second = runner.call("open_upload_file", {{"filePath", a}}).value["handleId"];
  EXPECT_NE(first, second);
  // Closing answers true only while the handle exists: a second close of the same id and a
  // never-issued id both give false.
  EXPECT_EQ(runner.call("close_upload_file", {{"handleId", first}}).value, true);
  EXPECT_EQ(runner.call("close_upload_file", {{"handleId", first}}).value, false);
  EXPECT_EQ(runner.call("close_upload_file", {{"handleId", "upload_handle_77"}}).value, false);
  // Offset 4, length 3 of "0123456789" is "456"; the second handle still reads after the first is
  // closed.
  const auto read =
      runner.call("upload_chunk_from_handle", chunk_args("handleId", second, 4, 3, storage.url("/ok")));
  EXPECT_TRUE(read.ok) << read.value;
  EXPECT_EQ(storage.puts().at(0).body, "456");
  EXPECT_EQ(runner.call("close_upload_file", {{"handleId", second}}).value, true);
}

TEST_F(FileHandleTest, HandleSizeIsFixedAtOpen) {
  const std::string a = dir.write("grow.bin", "12345").string();
  const auto opened = runner.call("open_upload_file", {{"filePath", a}});
  // The file grows to 10 bytes after the open; the handle keeps the 5 it saw, so a 10-byte chunk
  // from offset 0 is refused against fileSize=5.
  dir.write("grow.bin", "1234567890");
  Storage storage;
  storage.start();
  const auto past = runner.call("upload_chunk_from_handle",
                                chunk_args("handleId", opened.value["handleId"], 0, 10, storage.url("/ok")));
  EXPECT_EQ(past.value, "Chunk range exceeds file size: offset=0, length=10, fileSize=5");
}

void set_mtime(const std::string& path, std::int64_t seconds, long nanos) {
  // Access and modification time are set alike; flags of 0 make utimensat follow a symbolic link.
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(FileHandleTest, ValidationRunsItsChecksInOrder) {
  const std::string missing = (dir / "missing.bin").string();
  const std::string empty = dir.write("empty.bin", "").string();
  const std::string small = dir.write("small.bin", std::string(999, 's')).string();
  const std::string old = dir.write("old.bin", "x").string();
  const std::string folder = (dir / "folder").string();
  std::filesystem::create_directory(folder);
  // Nanoseconds are cut to milliseconds, not rounded: 1'700'000'001 s plus 999'999'999 ns gives
  // 1'700'000'001'999 ms. The negative time of old.bin lies before the epoch and comes back as a
  // null currentMtime while the file stays valid.
  set_mtime(empty, 1'700'000'000, 123'456'789);
  set_mtime(small, 1'700'000'001, 999'999'999);
  set_mtime(old, -86'400, 500'000'000);
  struct stat folder_stat {};
  ASSERT_EQ(::stat(folder.c_str(), &folder_stat), 0);
  struct Case {
    std::string path;
    json expected_size;  // absent when discarded
    json answer;
  };
  // A discarded value marks a case that leaves expectedSize out; nullptr, by contrast, sends it as
  // JSON null.
  const json absent = json::value_t::discarded;
  const json changed =
      "File size changed: was 1000 bytes, now 999 bytes. File may have been modified while paused.";
  // The rows set out the order of checks. A missing file answers size 0 and a null time whatever
  // the expected size. An empty file is "File is empty" even when 0 or 7 bytes were expected, so
  // emptiness is checked before the size comparison. Only then does 1000 against 999 report the
  // change, while an absent or null expected size skips that comparison.
  const std::vector<Case> cases = {
      {missing,
       absent,
       {{"currentMtime", nullptr},
        {"currentSize", 0},
        {"reason", "File not found: " + missing},
        {"valid", false}}},
      {missing,
       5,
       {{"currentMtime", nullptr},
        {"currentSize", 0},
        {"reason", "File not found: " + missing},
        {"valid", false}}},
      {empty,
       absent,
       {{"currentMtime", 1'700'000'000'123u},
        {"currentSize", 0},
        {"reason", "File is empty"},
        {"valid", false}}},
      {empty,
       0,
       {{"currentMtime", 1'700'000'000'123u},
        {"currentSize", 0},
        {"reason", "File is empty"},
        {"valid", false}}},
      {empty,
       7,
       {{"currentMtime", 1'700'000'000'123u},
        {"currentSize", 0},
        {"reason", "File is empty"},
        {"valid", false}}},
      {small,
       1000,
       {{"currentMtime", 1'700'000'001'999u}, {"currentSize", 999}, {"reason", changed}, {"valid", false}}},
      {small, 999, {{"currentMtime", 1'700'000'001'999u}, {"currentSize", 999}, {"valid", true}}},
      {small, absent, {{"currentMtime", 1'700'000'001'999u}, {"currentSize", 999}, {"valid", true}}},
      {small, nullptr, {{"currentMtime", 1'700'000'001'999u}, {"currentSize", 999}, {"valid", true}}},
      {old, absent, {{"currentMtime", nullptr}, {"currentSize", 1}, {"valid", true}}},
  };
  for (const auto& c : cases) {
    json args = {{"filePath", c.path}};
    if (!c.expected_size.is_discarded()) args["expectedSize"] = c.expected_size;
    SCOPED_TRACE(args.dump());
    const auto got = runner.call("validate_file_for_upload", args);
    ASSERT_TRUE(got.ok) << got.value;
    EXPECT_EQ(got.value, c.answer);
  }
  // A folder passes every check up to the one-byte read.
  const auto got = runner.call("validate_file_for_upload", {{"filePath", folder}});
  EXPECT_EQ(got.value["valid"], false);
  // A folder's size is whatever stat reports for it, passed through as currentSize.
  EXPECT_EQ(got.value["currentSize"], static_cast<std::uint64_t>(folder_stat.st_size));
  EXPECT_EQ(got.value["reason"], "File is not readable: Is a directory (os error 21)");
}

// Through a handle the answer is for the file the handle holds, moved away
// or changed under another name, with the texts a path's answer has.
TEST_F(FileHandleTest, ValidationThroughAHandleLooksAtTheFileItHolds) {
  const std::string path = dir.write("take.bin", std::string(999, 'a')).string();
  const std::string moved = (dir / "moved.bin").string();
  set_mtime(path, 1'700'000'001, 999'999'999);
  const auto opened = runner.call("open_upload_file", {{"filePath", path}});
  ASSERT_TRUE(opened.ok) << opened.value;
  const std::string handle = opened.value["handleId"];
  // After the move the path names nothing, so a path-only check reports not found, while the
  // handle still holds the file under its new name.
  std::filesystem::rename(path, moved);
  const auto through = [&](json expected_size) {
    json args = {{"filePath", path}, {"handleId", handle}};
    if (!expected_size.is_null()) args["expectedSize"] = expected_size;
    const auto got = runner.call("validate_file_for_upload", args);
    EXPECT_TRUE(got.ok) << got.value;
    return got.value;
  };
  EXPECT_EQ(runner.call("validate_file_for_upload", {{"filePath", path}}).value["reason"],
            "File not found: " + path);
  EXPECT_EQ(through(999),
            (json{{"currentMtime", 1'700'000'001'999u}, {"currentSize", 999}, {"valid", true}}));

  // Rewritten in place under its new name: the same size, another time.
  dir.write("moved.bin", std::string(999, 'b'));
  // 5'000'000 ns is 5 ms, hence 1'700'000'002'005.
  set_mtime(moved, 1'700'000'002, 5'000'000);
  EXPECT_EQ(through(999),
            (json{{"currentMtime", 1'700'000'002'005u}, {"currentSize", 999}, {"valid", true}}));

  // Appended to, as a recording still being written.
  dir.write("moved.bin", std::string(1000, 'c'));
  set_mtime(moved, -86'400, 0);
  EXPECT_EQ(through(999), (json{{"currentMtime", nullptr},
                                {"currentSize", 1000},
                                {"reason",
                                 "File size changed: was 999 bytes, now 1000 bytes. File may have been "
                                 "modified while paused."},
                                {"valid", false}}));
  // With a null expected size the grown file passes, as it would in a path check without one.
  EXPECT_EQ(through(nullptr), (json{{"currentMtime", nullptr}, {"currentSize", 1000}, {"valid", true}}));

  // Validation through a handle sees the file's current size, here zero, not the size taken at
  // open that chunk reads are checked against.
  dir.write("moved.bin", "");
  EXPECT_EQ(through(nullptr)["reason"], "File is empty");

  EXPECT_TRUE(runner.call("close_upload_file", {{"handleId", handle}}).value.get<bool>());
  // Once closed, the handle answers with a not-found reason, size 0 and a null time, still inside
  // a successful answer.
  EXPECT_EQ(through(999), (json{{"currentMtime", nullptr},
                                {"currentSize", 0},
                                {"reason", "Upload handle not found: " + handle +
                                               ". File may have been closed or session expired."},
                                {"valid", false}}));
}

TEST_F(FileHandleTest, ValidResultHasExactlyThreeKeys) {
  const std::string a = dir.write("a.bin", "abc").string();
  const auto got = runner.call("validate_file_for_upload", {{"filePath", a}, {"expectedSize", 3}});
  ASSERT_TRUE(got.ok);
  std::vector<std::string> keys;
  // Keys are collected in the order items() yields them; a valid answer must leave reason out
  // rather than set it to null.
  for (const auto& [key, value] : got.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"currentMtime", "currentSize", "valid"}));
  EXPECT_FALSE(got.value.contains("reason"));
}

}  // namespace
}  // namespace pellux::testing
