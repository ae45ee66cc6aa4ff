#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pellux::shell {

// The name of the reply-capable script message handler.
inline constexpr const char* kMessageHandlerName = "pellux";

// Injected at document start in the top frame: defines window.__PELLUX__.
std::string_view bridge_script();

// The answer to one call as the script expects it: {"ok": value} or
// {"error": value}.
std::string reply_text(bool ok, const nlohmann::json& value);

// The script that settles the page's call `call_id` with that answer.
std::string settle_script(const std::string& call_id, bool ok, const nlohmann::json& value);

// The script that runs the page's handlers of one event.
std::string emit_script(const std::string& event, const nlohmann::json& payload);

}  // namespace pellux::shell
