/*
 * Runs the built pellux-host as a child process, feeds it newline-separated JSON requests on
 * standard input, and checks the JSON lines it writes back. run_host writes the input from a
 * second thread while the calling thread polls the output pipe until end of file or a deadline,
 * then reaps the child and splits the output into raw and parsed lines. The tests cover a plain
 * answer, malformed and overly nested lines, a backlog of calls still pending when input ends, and
 * a burst of transfer calls against a local HTTP server. The last test only looks up names in the
 * command table.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "app/command_table.h"
#include "support/raw_server.h"
#include "support/temp_dir.h"

// Passed to posix_spawn so the host inherits this process's environment, including the
// XDG_DATA_HOME that one test sets beforehand.
extern char** environ;

namespace pellux {
namespace {

// messages holds one parsed entry per entry of raw_lines, in the same order.
struct HostRun {
  std::vector<json> messages;
  std::vector<std::string> raw_lines;
  // Stays -1 when the host did not exit normally, for example after being killed at the deadline.
  int exit_code = -1;
  bool hung = false;  // still running after the time limit, and killed
};

// Runs pellux-host with `input` on its standard input and collects every line it
// writes; a host that has not ended within `limit` is killed.
HostRun run_host(const std::string& input, std::chrono::seconds limit = std::chrono::seconds(120)) {
  std::signal(SIGPIPE, SIG_IGN);  // a host that died must fail the test, not end it
  int in_pipe[2], out_pipe[2];
  EXPECT_EQ(::pipe(in_pipe), 0);
  EXPECT_EQ(::pipe(out_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The host's stdin becomes the read end of in_pipe, and its stdout becomes the write end of
  // out_pipe.
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  // The child must drop the parent's ends of both pipes. Otherwise its stdin never reaches end of
  // file when the writer closes, and the read loop never sees end of file when the host exits.
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  char* argv[] = {const_cast<char*>(PELLUX_HOST_BIN), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, PELLUX_HOST_BIN, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // Input is fed from a separate thread so that a host blocked on a full output pipe cannot stall
  // the feed while this thread is not reading.
  std::thread writer([fd = in_pipe[1], &input] {
    std::size_t sent = 0;
    while (sent < input.size()) {
      const ssize_t n = ::write(fd, input.data() + sent, input.size() - sent);
      // Once the host has gone, writes fail because SIGPIPE is ignored, and the feed stops instead
      // of looping.
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  HostRun run;
  std::string output;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      run.hung = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd ready{out_pipe[0], POLLIN, 0};
    // The one-second poll timeout makes the deadline check run even when the host writes nothing.
    if (::poll(&ready, 1, 1000) <= 0) continue;
    const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
    // A read of 0 means every writer of the pipe has closed, which normally means the host has
    // exited.
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  // Joined only after the read loop ends, since the writer may block until the host drains its
  // stdin.
  writer.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Splits on newlines. For example, "a\nb" gives "a" and "b", and "a\n" gives only "a" because
  // start then equals the output size.
  std::size_t start = 0;
  while (start < output.size()) {
    const auto end = output.find('\n', start);
    const std::string line = output.substr(start, end - start);
    if (line.empty() && end == std::string::npos) break;  // a killed host's last line may be cut
    run.raw_lines.push_back(line);
    // Parsing is done without exceptions, so a line that is not JSON becomes a discarded value
    // instead of aborting the test.
    run.messages.push_back(json::parse(line, nullptr, false));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return run;
}

TEST(Host, AnswersAFileInfoCallAsOneLine) {
  testing::TempDir dir;
  const auto file = dir.write("hostname", "box\n");
  // The file holds the four bytes "box\n", hence size 4 and exactly one answer line.
  const auto run = run_host(R"({"id":1,"cmd":"get_file_info","args":{"path":")" + file.string() + "\"}}\n");
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.raw_lines.size(), 1u);
  EXPECT_EQ(run.raw_lines[0], R"({"id":1,"ok":{"name":"hostname","size":4}})");
}

TEST(Host, BadLinesGetAnErrorAndTheHostGoesOn) {
  const std::string deep(200000, '[');
  // Nine lines in total. The invalid-UTF-8 line carries id 4, yet it is counted among the answers
  // with a null id.
  const std::string input = std::string("garbage\n") + "[1,2]\n" + "{}\n" + R"({"id":3,"cmd":5})" + "\n" +
                            R"({"id":"x","cmd":"nope"})" + "\n" + "{\"id\":4,\"cmd\":\"bad\xff\"}\n" + deep +
                            "\n" + R"({"id":5,"cmd":"get_file_info","args":"not an object"})" + "\n" +
                            R"({"id":6,"cmd":"get_file_info","args":{"path":"/"}})" + "\n";
  const auto run = run_host(input);
  EXPECT_EQ(run.exit_code, 0);
  std::map<std::string, json> by_id;
  int invalid = 0;
  for (const auto& m : run.messages) {
    // A null id marks an answer to a line whose id could not be taken from it.
    if (m.at("id").is_null()) {
      EXPECT_TRUE(m.at("error").get<std::string>().starts_with("invalid request: "));
      ++invalid;
    } else {
      // Keys by the dumped id, so the number 3 becomes "3" and the string x becomes "\"x\"".
      by_id[m.at("id").dump()] = m;
    }
  }
  EXPECT_EQ(invalid, 5);  // garbage, the array, {}, invalid UTF-8, the deep nesting
  EXPECT_TRUE(by_id.at("3").at("error").get<std::string>().starts_with("invalid request: "));
  EXPECT_EQ(by_id.at("\"x\"").at("error"), "Command nope not found");
  EXPECT_EQ(
      by_id.at("5").at("error"),
      "invalid args `path` for command `get_file_info`: command get_file_info missing required key path");
  EXPECT_EQ(by_id.at("6").at("ok").at("name"), "unknown");
}

TEST(Host, EveryCallIsAnsweredBeforeExit) {
  std::string input;
  // Stdin closes right after the 300th line, so the host must finish every pending call before it
  // exits.
  for (int i = 0; i < 300; ++i) {
    input += R"({"id":)" + std::to_string(i) +
             R"(,"cmd":"read_dir_recursive","args":{"path":"/nonexistent"}})" + "\n";
  }
  const auto run = run_host(input);
  EXPECT_EQ(run.exit_code, 0);
  std::set<int> ids;
  for (const auto& m : run.messages) {
    EXPECT_EQ(m.at("ok"), json::array());
    ids.insert(m.at("id").get<int>());
  }
  EXPECT_EQ(ids.size(), 300u);
}

// For example, nested(3, "1") gives "[[[1]]]".
std::string nested(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Copying or writing such a line recursed once per level and overflowed the
// stack; it is refused before anything is taken out of it. Taking the tree of
// the deepest one apart, level by level, would take hours.
TEST(Host, DeeplyNestedLinesAreRefusedAndTheHostGoesOn) {
  testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  const std::string input =
      R"({"id":)" + nested(100'000, "1") + R"(,"cmd":"get_file_info","args":{"path":"/"}})" + "\n" +
      R"({"cmd":"get_file_info","args":)" + nested(2'000'000, "") + "}\n" +
      R"({"id":1,"cmd":"get_file_info","args":{"path":)" + nested(100'000, "") + "}}\n" +
      R"({"id":2,"cmd":"save_download_state","args":{"state":)" + nested(60'000, "") + "}}\n" +
      R"({"id":3,"cmd":"get_file_info","args":{"path":"/"}})" + "\n";

  const auto run = run_host(input);

  EXPECT_EQ(run.exit_code, 0);
  // The lines with ids 1 and 2 also get a null id, because the whole line is refused before its id
  // is read.
  ASSERT_EQ(run.messages.size(), 5u);
  int refused = 0;
  for (const auto& m : run.messages) {
    if (m.at("id") == 3) {
      EXPECT_EQ(m.at("ok").at("name"), "unknown");
      continue;
    }
    EXPECT_EQ(m, (json{{"id", nullptr}, {"error", "invalid request: nested deeper than 256 levels"}}));
    ++refused;
  }
  EXPECT_EQ(refused, 4);
  EXPECT_FALSE(std::filesystem::exists(dir / "pellux"));
}

// Every transfer command once waited for a task of the same capped pool: a
// burst filled the pool with waiters and left no thread for what they waited
// for, and the host never answered again.
TEST(Host, ABurstOfTransferCallsIsAnsweredWhole) {
  // Every connection receives one response and is then closed. PUT requests get ETag "e" with no
  // body, and all other requests get the five-byte body "hello".
  testing::RawServer storage([](int fd) {
    const std::string head = testing::RawServer::read_request_head(fd);
    const bool put = head.starts_with("PUT");
    testing::RawServer::write_all(
        fd, put ? "HTTP/1.1 200 OK\r\nETag: \"e\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                : "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  });
  testing::TempDir dir;
  const auto source = dir.write("source.bin", "0123456789");
  constexpr int kEach = 1000;
  std::string input;
  auto line = [](const std::string& id, const char* cmd, json args) {
    return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
  };
  for (int i = 0; i < kEach; ++i) {
    const std::string n = std::to_string(i);
    input +=
        line("d" + n, "download_file_resumable",
             {{"url", storage.url("/v")}, {"localPath", (dir / ("d" + n)).string()}, {"videoId", "v" + n}});
    input += line("u" + n, "upload_chunk_to_url",
                  {{"filePath", source.string()},
                   {"offset", 0},
                   {"length", 0},
                   {"uploadUrl", storage.url("/put")},
                   {"transferId", "t" + n}});
  }
  input += line("last", "get_file_info", {{"path", "/"}});

  // With the 90-second limit, a hung host is killed and the assertion below reports how many
  // answers arrived before it stopped.
  const auto run = run_host(input, std::chrono::seconds(90));

  ASSERT_FALSE(run.hung) << "answers before the host hung: " << run.messages.size();
  EXPECT_EQ(run.exit_code, 0);
  std::map<std::string, json> answers;
  for (const auto& m : run.messages) {
    if (m.contains("id")) answers[m.at("id").get<std::string>()] = m;
  }
  // 1000 downloads, 1000 uploads and the final get_file_info give 2001 distinct ids.
  ASSERT_EQ(answers.size(), 2u * kEach + 1);
  for (const auto& [id, m] : answers) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(m.contains("ok")) << m;
    if (id == "last") continue;
    const json expected = id.starts_with("d")
                              ? json{{"expectedSize", 5}, {"finalSize", 5}, {"status", "completed"}}
                              : json{{"etag", "e"}};
    EXPECT_EQ(m.at("ok"), expected);
  }
}

TEST(CommandTable, HoldsTheFileCommands) {
  for (const char* name : {"get_file_info", "read_dir_recursive", "open_path"}) {
    // find returns nullptr for a name the table does not hold.
    EXPECT_NE(command_table().find(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace pellux
