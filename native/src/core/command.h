#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "runtime/serial_queue.h"
#include "util/result.h"

namespace pellux {

using json = nlohmann::json;

// One command call as a command body sees it.
struct Call {
  std::string_view command;
  const json& args;
  AppState& state;
  AppHandle& app;
};

using CommandResult = Result<json>;
using CommandBody = std::function<CommandResult(const Call&)>;

// The queue whose calls must take effect in the order they arrive.
using CallQueue = runtime::SerialQueue& (*)(AppState&);

struct CommandEntry {
  CommandBody body;
  CallQueue queue = nullptr;  // none: the call runs as a task of its own
};

// Name -> body. Names match byte for byte; there are no aliases.
class CommandTable {
 public:
  void add(std::string name, CommandBody body);
  // A command whose calls run one at a time on `queue`, in arrival order.
  void add_in_order(std::string name, CommandBody body, CallQueue queue);
  const CommandEntry* find(std::string_view name) const;
  std::vector<std::string> names() const { return order_; }

 private:
  std::unordered_map<std::string, CommandEntry> entries_;
  std::vector<std::string> order_;
};

// How a call is answered, from any thread. The first answer counts; a
// responder drops any later one.
struct Responder {
  std::function<void(json)> resolve;
  std::function<void(json)> reject;
};

// Starts the named command as a detached task (or queues it behind the
// earlier calls of its queue) and answers true, or answers false at once for a
// name that is not in the table (the caller then rejects with
// `not_found_text`). Throws nothing: a call that cannot be started, like one
// whose command throws, is answered with an error.
bool dispatch_command(const CommandTable& table, const std::string& name, json args, AppState& state,
                      AppHandle& app, Responder responder);

std::string not_found_text(std::string_view name);

// The error of a call whose body threw something that carries no text.
inline constexpr const char* kUnexpectedFailureText = "the command failed unexpectedly";

}  // namespace pellux
