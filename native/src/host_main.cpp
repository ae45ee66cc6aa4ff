// pellux-host: the command table without a window. Reads one JSON call per
// line on standard input and writes answers and events, one JSON object per
// line, on standard output. Used by integration tests and benchmarks.

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/command.h"
#include "app/exit.h"
#include "app/paths.h"
#include "util/json_depth.h"

namespace {

using pellux::json;

class LineWriter {
 public:
  void write(const json& message) {
    const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class HostApp final : public pellux::AppHandle {
 public:
  explicit HostApp(LineWriter& out) : out_(out) {}
  void emit(const std::string& event, const json& payload) override {
    out_.write(json{{"event", event}, {"payload", payload}});
  }
  std::filesystem::path app_data_dir() const override { return pellux::paths::app_data_dir(); }

 private:
  LineWriter& out_;
};

class InFlight {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  long count_ = 0;
};

void handle_line(const std::string& line, LineWriter& out, InFlight& in_flight, pellux::AppState& state,
                 HostApp& app) {
  json request = json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    out.write(json{{"id", nullptr}, {"error", "invalid request: expected one JSON object per line"}});
    return;
  }
  // Checked before anything is copied out of it: copying recurses per level.
  if (!pellux::nests_within(request)) {
    out.write(json{{"id", nullptr}, {"error", "invalid request: " + pellux::too_deep_text()}});
    return;
  }
  json id = request.contains("id") ? request["id"] : json(nullptr);
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    out.write(json{{"id", id}, {"error", "invalid request: `cmd` must be a string"}});
    return;
  }
  const std::string name = cmd->get<std::string>();
  // Moved, not copied: a state document is close to a megabyte.
  json args = request.contains("args") ? std::move(request["args"]) : json::object();

  in_flight.add();
  auto answer = [&out, &in_flight, id](const char* key) {
    return [&out, &in_flight, id, key](json value) {
      out.write(json{{"id", id}, {key, std::move(value)}});
      in_flight.done();
    };
  };
  pellux::Responder responder{answer("ok"), answer("error")};
  if (!pellux::dispatch_command(pellux::command_table(), name, std::move(args), state, app, responder)) {
    responder.reject(json(pellux::not_found_text(name)));
  }
}

}  // namespace

int main() {
#ifdef SIGPIPE  // Windows has none: a write to a closed pipe fails there instead
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::ios::sync_with_stdio(false);
  LineWriter out;
  InFlight in_flight;
  static pellux::AppState state;  // outlives detached tasks that finish after main
  static HostApp* app = new HostApp(out);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    handle_line(line, out, in_flight, state, *app);
  }
  in_flight.wait_idle();
  pellux::app::exit_after_state_writes(state, 0);
}
