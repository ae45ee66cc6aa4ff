#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "app/command.h"
#include "support/temp_dir.h"

extern char** environ;

namespace pellux {
namespace {

struct HostRun {
  std::vector<json> messages;
  std::vector<std::string> raw_lines;
  int exit_code = -1;
};

// Runs pellux-host with `input` on its standard input and collects every line it writes.
HostRun run_host(const std::string& input) {
  int in_pipe[2], out_pipe[2];
  EXPECT_EQ(::pipe(in_pipe), 0);
  EXPECT_EQ(::pipe(out_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  char* argv[] = {const_cast<char*>(PELLUX_HOST_BIN), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, PELLUX_HOST_BIN, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  std::thread writer([fd = in_pipe[1], &input] {
    std::size_t sent = 0;
    while (sent < input.size()) {
      const ssize_t n = ::write(fd, input.data() + sent, input.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  std::string output;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<std::size_t>(n));
  ::close(out_pipe[0]);
  writer.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  HostRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::size_t start = 0;
  while (start < output.size()) {
    const auto end = output.find('\n', start);
    const std::string line = output.substr(start, end - start);
    run.raw_lines.push_back(line);
    run.messages.push_back(json::parse(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return run;
}

TEST(Host, AnswersAFileInfoCallAsOneLine) {
  testing::TempDir dir;
  const auto file = dir.write("hostname", "box\n");
  const auto run = run_host(R"({"id":1,"cmd":"get_file_info","args":{"path":")" + file.string() + "\"}}\n");
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.raw_lines.size(), 1u);
  EXPECT_EQ(run.raw_lines[0], R"({"id":1,"ok":{"name":"hostname","size":4}})");
}

TEST(Host, BadLinesGetAnErrorAndTheHostGoesOn) {
  const std::string deep(200000, '[');
  const std::string input = std::string("garbage\n") + "[1,2]\n" + "{}\n" + R"({"id":3,"cmd":5})" + "\n" +
                            R"({"id":"x","cmd":"nope"})" + "\n" + "{\"id\":4,\"cmd\":\"bad\xff\"}\n" + deep +
                            "\n" + R"({"id":5,"cmd":"get_file_info","args":"not an object"})" + "\n" +
                            R"({"id":6,"cmd":"get_file_info","args":{"path":"/"}})" + "\n";
  const auto run = run_host(input);
  EXPECT_EQ(run.exit_code, 0);
  std::map<std::string, json> by_id;
  int invalid = 0;
  for (const auto& m : run.messages) {
    if (m.at("id").is_null()) {
      EXPECT_TRUE(m.at("error").get<std::string>().starts_with("invalid request: "));
      ++invalid;
    } else {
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

TEST(CommandTable, HoldsTheFileCommands) {
  for (const char* name : {"get_file_info", "read_dir_recursive", "open_path"}) {
    EXPECT_NE(command_table().find(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace pellux
