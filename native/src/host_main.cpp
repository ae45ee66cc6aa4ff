// pellux-host: the command table without a window. Reads one JSON call per
// line on standard input and writes answers and events, one JSON object per
// line, on standard output. Used by integration tests and benchmarks.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/command_table.h"
#include "app/line_host.h"
#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/exit.h"
#include "core/paths.h"

namespace {

using pellux::json;

class HostApp final : public pellux::AppHandle {
 public:
  explicit HostApp(pellux::LineWriter& out) : out_(out) {}
  void emit(const std::string& event, const json& payload) override {
    out_.write(json{{"event", event}, {"payload", payload}});
  }
  std::filesystem::path app_data_dir() const override { return pellux::paths::app_data_dir(); }

 private:
  pellux::LineWriter& out_;
};

void write_to_stdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
#ifdef SIGPIPE  // Windows has none: a write to a closed pipe fails there instead
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::ios::sync_with_stdio(false);
  pellux::LineWriter out(write_to_stdout);
  static pellux::AppState state;  // outlives detached tasks that finish after main
  static HostApp* app = new HostApp(out);
  pellux::LineHost host(pellux::command_table(), state, *app, out);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    host.handle(line);
  }
  host.wait_idle();
  pellux::exit_after_state_writes(state, 0);
}
