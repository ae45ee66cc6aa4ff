/*
 * Runs the pellux-host binary as a separate process. Each run gets newline-separated JSON requests
 * on standard input, and its merged output lines come back as the answers. One test stores, loads
 * and removes a session token over three separate runs, so the token must outlive each process.
 * The other checks the answers given when storing cannot succeed. Both also scan the application's
 * data folder to confirm the token text was never written there.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "core/command.h"
#include "support/temp_dir.h"

// Handed to posix_spawn, so the host inherits this process's environment, HOME included.
extern char** environ;

namespace pellux {
namespace {

const std::string kToken = "tok-7f3a9c-host";

// pellux-host with `input` on standard input; standard output and standard
// error land in one file, whose lines are answered.
std::vector<std::string> run_host(const testing::TempDir& dir, const std::string& input) {
  const auto in = dir.write("input.jsonl", input);
  const auto out = dir / "output.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Applied after the open of fd 1, so standard error goes to the same file and a token printed on
  // either stream would show up in the lines.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {const_cast<char*>(PELLUX_HOST_BIN), nullptr};
  pid_t pid = 0;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions returning
  // void.
  EXPECT_EQ(posix_spawn(&pid, PELLUX_HOST_BIN, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The host must end by itself once its input runs out, with exit status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream lines(testing::read_file(out));
  std::vector<std::string> result;
  for (std::string line; std::getline(lines, line);) result.push_back(line);
  return result;
}

std::string call(int id, const std::string& cmd, const json& args) {
  // The trailing newline lets several calls be concatenated into one input, one request per line.
  return json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
}

// Everything the application may have written under its own data folder.
std::string app_files_text() {
  std::string text;
  const auto root = std::filesystem::path(std::getenv("HOME")) / ".local/share/app.pellux.desktop";
  if (!std::filesystem::exists(root)) return text;
  // Only regular files are read; folders and other entries are skipped.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) text += testing::read_file(entry.path());
  }
  return text;
}

TEST(WithSecretService, HostKeepsTheTokenAcrossProcessesAndNeverPrintsIt) {
  testing::TempDir dir;
  const auto stored = run_host(dir, call(1, "store_session_token", {{"token", kToken}}));
  // A store answers ok with null, not with the token.
  EXPECT_EQ(stored, std::vector<std::string>{R"({"id":1,"ok":null})"});

  const auto loaded = run_host(dir, call(2, "load_session_token", json::object()));
  const std::string answer = json{{"id", 2}, {"ok", kToken}}.dump();
  EXPECT_EQ(loaded, std::vector<std::string>{answer});

  // Both requests go into one run; sorting before comparing lets the host answer them in either
  // order.
  const auto removed = run_host(
      dir, call(3, "store_session_token", {{"token", ""}}) + call(4, "load_session_token", json::object()));
  std::vector<std::string> sorted = removed;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{R"({"id":3,"ok":null})", R"({"id":4,"ok":null})"}));
  // Checked after all three runs, so a token written to disk by any of them would be found.
  EXPECT_EQ(app_files_text().find(kToken), std::string::npos);
}

TEST(NoSecretService, HostLoadsNullAndRefusesToStoreWithoutPrintingTheToken) {
  testing::TempDir dir;
  const auto lines = run_host(dir, call(1, "store_session_token", {{"token", kToken}}) +
                                       call(2, "load_session_token", json::object()));
  // Exactly one line per request, even though one of them fails.
  ASSERT_EQ(lines.size(), 2u);
  std::map<int, json> by_id;
  for (const auto& line : lines) {
    // Every line is checked, error text included, for the token.
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    const json message = json::parse(line);
    by_id[message.at("id").get<int>()] = message;
  }
  // Only the prefix is fixed; the text inside the parentheses is not checked.
  EXPECT_TRUE(by_id.at(1).at("error").get<std::string>().starts_with(
      "Cannot store the session token: no secret service is available ("))
      << by_id.at(1);
  EXPECT_EQ(by_id.at(2), (json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(app_files_text().find(kToken), std::string::npos);
}

}  // namespace
}  // namespace pellux
