#include "app/command.h"

#include <exception>
#include <memory>

#include "runtime/task.h"

namespace pellux {

void CommandTable::add(std::string name, CommandBody body) {
  if (bodies_.emplace(name, std::move(body)).second) order_.push_back(std::move(name));
}

const CommandBody* CommandTable::find(std::string_view name) const {
  const auto it = bodies_.find(std::string(name));
  return it == bodies_.end() ? nullptr : &it->second;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool dispatch_command(const CommandTable& table, const std::string& name, json args, AppState& state,
                      AppHandle& app, Responder responder) {
  const CommandBody* body = table.find(name);
  if (!body) return false;
  runtime::spawn_detached(
      [body, name, args = std::move(args), &state, &app, responder = std::move(responder)]() mutable {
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
      });
  return true;
}

}  // namespace pellux
