#include "core/command.h"

#include <exception>
#include <memory>
#include <optional>

#include "runtime/task.h"
#include "util/json_release.h"

namespace pellux {

void CommandTable::add(std::string name, CommandBody body) {
  add_in_order(std::move(name), std::move(body), nullptr);
}

void CommandTable::add_in_order(std::string name, CommandBody body, CallQueue queue) {
  if (entries_.emplace(name, CommandEntry{std::move(body), queue}).second) order_.push_back(std::move(name));
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  const auto it = entries_.find(std::string(name));
  return it == entries_.end() ? nullptr : &it->second;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

// Answers `text` as the call's error, if anything still can.
void reject_quietly(const Responder& responder, const char* text) noexcept {
  try {
    responder.reject(json(text));
  } catch (...) {
    // Nothing is left that could carry an answer.
  }
}

// Answers the call with what its body returns. Whatever is thrown on the way,
// by the body or by the answer itself (which serialises the value and sends
// it), answers an error instead: a task that lets it out ends the process.
void answer_call(const CommandBody& body, const Call& call, const Responder& responder) noexcept {
  try {
    CommandResult result = body(call);
    if (result.ok()) {
      responder.resolve(std::move(result.value()));
    } else {
      responder.reject(json(std::move(result.error().message)));
    }
  } catch (const std::exception& e) {
    reject_quietly(responder, e.what());
  } catch (...) {
    reject_quietly(responder, kUnexpectedFailureText);
  }
}

}  // namespace

bool dispatch_command(const CommandTable& table, const std::string& name, json args, AppState& state,
                      AppHandle& app, Responder responder) {
  const CommandEntry* entry = table.find(name);
  if (!entry) return false;
  // Kept to answer a call that could not be started. A job the pool failed
  // to start a thread for may still run later; its answer then comes second
  // and is dropped.
  std::optional<Responder> unstarted;
  try {
    unstarted.emplace(responder);
    auto run = [body = &entry->body, name, args = std::move(args), &state, &app,
                responder = std::move(responder)]() mutable {
      answer_call(*body, Call{name, args, state, app}, responder);
      release(args);
    };
    if (entry->queue) {
      // Queued here, on the thread that receives the calls, so that the
      // order of arrival is the order of effect.
      entry->queue(state).post(std::move(run));
    } else {
      runtime::spawn_detached(std::move(run));
    }
  } catch (const std::exception& e) {
    reject_quietly(unstarted ? *unstarted : responder, e.what());
  } catch (...) {
    reject_quietly(unstarted ? *unstarted : responder, kUnexpectedFailureText);
  }
  return true;
}

}  // namespace pellux
