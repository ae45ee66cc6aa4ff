#include "app/line_host.h"

#include <atomic>
#include <exception>
#include <limits>
#include <memory>

#include "util/json_depth.h"
#include "util/json_release.h"

namespace pellux {

void LineWriter::write(const json& message) {
  std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
  line += '\n';
  std::lock_guard lock(mutex_);
  sink_(line);
}

struct LineHost::PendingCall {
  explicit PendingCall(json call_id) : id(std::move(call_id)) {}
  const json id;
  std::atomic<bool> answered{false};
};

void LineHost::handle(const std::string& line) noexcept {
  try {
    start(line);
  } catch (const std::exception& e) {
    write_error(nullptr, "invalid request: ", e.what());
  } catch (...) {
    write_error(nullptr, "invalid request: ", kUnexpectedFailureText);
  }
}

void LineHost::start(const std::string& line) {
  // Refused before any value is built: copying a tree recurses per level, and
  // taking one apart without memory walks down from the top once per value.
  if (fit_json(line, std::numeric_limits<std::uint64_t>::max()) == JsonFit::TooDeep) {
    write_error(nullptr, "invalid request: ", too_deep_text());
    return;
  }
  json request = json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    write_error(nullptr, "invalid request: expected one JSON object per line");
    return;
  }
  json id = request.contains("id") ? request["id"] : json(nullptr);
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    write_error(id, "invalid request: `cmd` must be a string");
    release(request);
    return;
  }
  const std::string name = cmd->get<std::string>();
  // Moved, not copied: a state document is close to a megabyte.
  json args = request.contains("args") ? std::move(request["args"]) : json::object();
  release(request);

  auto call = std::make_shared<PendingCall>(std::move(id));
  Responder responder{[this, call](json value) { answer(*call, "ok", std::move(value)); },
                      [this, call](json value) { answer(*call, "error", std::move(value)); }};
  {
    std::lock_guard lock(mutex_);
    ++in_flight_;
  }
  if (!dispatch_command(table_, name, std::move(args), state_, app_, responder))
    answer(*call, "error", json(not_found_text(name)));
}

void LineHost::answer(PendingCall& call, const char* key, json value) noexcept {
  if (call.answered.exchange(true)) return;
  json message;
  try {
    message = json::object();
    message["id"] = call.id;
    message[key] = std::move(value);
    out_.write(message);
  } catch (const std::exception& e) {
    write_error(call.id, e.what());
  } catch (...) {
    write_error(call.id, kUnexpectedFailureText);
  }
  // Taken apart here: destroying a large answer the usual way needs memory.
  release(message);
  release(value);
  std::lock_guard lock(mutex_);
  if (--in_flight_ == 0) idle_.notify_all();
}

void LineHost::write_error(const json& id, std::string_view text, std::string_view detail) noexcept {
  try {
    out_.write(json{{"id", id}, {"error", std::string(text).append(detail)}});
  } catch (...) {
    // Nothing is left that could carry the answer.
  }
}

void LineHost::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return in_flight_ == 0; });
}

}  // namespace pellux
