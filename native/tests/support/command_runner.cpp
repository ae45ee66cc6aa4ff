/*
 * Records events emitted through the application handle under one mutex, and turns a dispatched
 * command into a future that the first resolve or reject fulfils.
 */
#include "support/command_runner.h"

#include <atomic>
#include <memory>

namespace pellux::testing {

void RecordingApp::emit(const std::string& event, const json& payload) {
  std::lock_guard lock(mutex_);
  // Called while the mutex is held, so a watcher that calls emit or events on this same object
  // would block forever.
  if (watcher_) watcher_(event, payload);
  events_.emplace_back(event, payload);
}

void RecordingApp::on_emit(std::function<void(const std::string&, const json&)> watcher) {
  std::lock_guard lock(mutex_);
  watcher_ = std::move(watcher);
}

std::vector<std::pair<std::string, json>> RecordingApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::future<Answer> CommandRunner::start(const std::string& name, json args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  // The first answer counts, as with every responder.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder responder{
      [promise, answered](json value) {
        if (!answered->exchange(true)) promise->set_value(Answer{true, std::move(value)});
      },
      [promise, answered](json value) {
        if (!answered->exchange(true)) promise->set_value(Answer{false, std::move(value)});
      },
  };
  // False means no command has that name, so the answer is made here with found set to false.
  if (!dispatch_command(table_, name, std::move(args), state_, app_, responder)) {
    promise->set_value(Answer{false, json(not_found_text(name)), false});
  }
  return future;
}

}  // namespace pellux::testing
