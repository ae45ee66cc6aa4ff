#include "app/command.h"

#include <exception>
#include <memory>

#include "runtime/task.h"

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

bool dispatch_command(const CommandTable& table, const std::string& name, json args, AppState& state,
                      AppHandle& app, Responder responder) {
  const CommandEntry* entry = table.find(name);
  if (!entry) return false;
  auto run = [body = &entry->body, name, args = std::move(args), &state, &app,
              responder = std::move(responder)]() mutable {
    CommandResult result = make_error("");
    try {
      result = (*body)(Call{name, args, state, app});
    } catch (const std::exception& e) {
      // Settle the call rather than leave the page's promise hanging.
      result = make_error(e.what());
    }
    if (result.ok()) {
      responder.resolve(std::move(result.value()));
    } else {
      responder.reject(json(std::move(result.error().message)));
    }
  };
  if (entry->queue) {
    // Queued here, on the thread that receives the calls, so that the order
    // of arrival is the order of effect.
    entry->queue(state).post(std::move(run));
  } else {
    runtime::spawn_detached(std::move(run));
  }
  return true;
}

}  // namespace pellux
