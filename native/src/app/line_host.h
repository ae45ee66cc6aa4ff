#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/command.h"

namespace pellux {

// Writes one JSON object per line through `sink`, one whole line at a time,
// from any thread.
class LineWriter {
 public:
  explicit LineWriter(std::function<void(std::string_view line)> sink) : sink_(std::move(sink)) {}
  void write(const json& message);

 private:
  std::mutex mutex_;
  std::function<void(std::string_view)> sink_;
};

// The headless host's protocol: each line of input is one call, answered by
// one line {"id", "ok"} or {"id", "error"} once the command ends; a line that
// is no call is answered at once. Nothing thrown anywhere on a call's way, by
// the command or by its answer, ends the host: the call answers an error.
class LineHost {
 public:
  LineHost(const CommandTable& table, AppState& state, AppHandle& app, LineWriter& out)
      : table_(table), state_(state), app_(app), out_(out) {}

  void handle(const std::string& line) noexcept;
  // Until every call started has been answered.
  void wait_idle();

 private:
  struct PendingCall;
  void start(const std::string& line);
  void answer(PendingCall& call, const char* key, json value) noexcept;
  void write_error(const json& id, std::string_view text, std::string_view detail = {}) noexcept;

  const CommandTable& table_;
  AppState& state_;
  AppHandle& app_;
  LineWriter& out_;
  std::mutex mutex_;
  std::condition_variable idle_;
  long in_flight_ = 0;
};

}  // namespace pellux
