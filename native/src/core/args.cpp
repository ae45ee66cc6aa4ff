/*
 * Reads typed arguments from a command call's JSON for the command bodies. Each accessor looks its
 * key up and checks the value's type; on a mismatch or a missing required key it records one error
 * naming the key and the command, and returns an empty value. After the first error every lookup
 * returns nothing, so the body's remaining reads have no effect and only that error remains.
 */
#include "core/args.h"

namespace pellux {
namespace {

// The words after `expected` in mismatch messages.
constexpr std::string_view kExpectText = "a string";
constexpr std::string_view kExpectU64 = "u64";
constexpr std::string_view kExpectBool = "a boolean";

// A signed integer counts only when it is not negative.
bool is_u64(const json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // dump quotes and escapes the string.
      return "string " + value.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string mismatch_reason(const json& value, std::string_view expected) {
  // A negative integer is the right type for an unsigned argument, just out of range.
  const bool wrong_value = value.is_number_integer() && expected == kExpectU64;
  return std::string(wrong_value ? "invalid value: " : "invalid type: ") + describe(value) + ", expected " +
         std::string(expected);
}

void Args::fail(std::string_view key, const std::string& reason) {
  // Only the first failure is kept.
  if (error_) return;
  error_ = Error{"invalid args `" + std::string(key) + "` for command `" + std::string(call_.command) +
                 "`: " + reason};
}

const json* Args::lookup(std::string_view key, bool required) {
  if (error_) return nullptr;
  // Args that are not an object are read as having no keys.
  if (call_.args.is_object()) {
    const auto it = call_.args.find(key);
    if (it != call_.args.end()) return &*it;
  }
  if (required) {
    fail(key, "command " + std::string(call_.command) + " missing required key " + std::string(key));
  }
  return nullptr;
}

// Texts become paths and C strings further on, where a NUL byte would quietly
// cut them short and name another file; no text the page sends has one.
bool Args::check_text(std::string_view key, const json& value, bool secret) {
  if (!value.is_string()) {
    fail(key, mismatch_reason(value, kExpectText));
    return false;
  }
  if (value.get_ref<const std::string&>().find('\0') != std::string::npos) {
    // A secret's value never appears in the message.
    const std::string shown =
        secret ? "(hidden)" : value.dump(-1, ' ', false, json::error_handler_t::replace);
    fail(key, "invalid value: string " + shown + ", expected a string without NUL bytes");
    return false;
  }
  return true;
}

std::string Args::text(std::string_view key) {
  const json* v = lookup(key, true);
  // On failure returns an empty string; the error stays in the Args.
  if (!v || !check_text(key, *v)) return {};
  return v->get<std::string>();
}

std::string Args::secret_text(std::string_view key) {
  const json* v = lookup(key, true);
  if (!v || !check_text(key, *v, true)) return {};
  return v->get<std::string>();
}

std::optional<std::string> Args::optional_text(std::string_view key) {
  const json* v = lookup(key, false);
  // An explicit null counts as absent, so it is not an error.
  if (!v || v->is_null() || !check_text(key, *v)) return std::nullopt;
  return v->get<std::string>();
}

std::uint64_t Args::u64(std::string_view key) {
  const json* v = lookup(key, true);
  if (!v) return 0;
  if (!is_u64(*v)) {
    fail(key, mismatch_reason(*v, kExpectU64));
    return 0;
  }
  return v->get<std::uint64_t>();
}

std::optional<std::uint64_t> Args::optional_u64(std::string_view key) {
  const json* v = lookup(key, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!is_u64(*v)) {
    fail(key, mismatch_reason(*v, kExpectU64));
    return std::nullopt;
  }
  return v->get<std::uint64_t>();
}

std::optional<bool> Args::optional_bool(std::string_view key) {
  const json* v = lookup(key, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) {
    fail(key, mismatch_reason(*v, kExpectBool));
    return std::nullopt;
  }
  return v->get<bool>();
}

const json& Args::any(std::string_view key) {
  // Null, returned for a missing key, with static storage so the reference stays valid.
  static const json none;
  const json* v = lookup(key, true);
  return v ? *v : none;
}

}  // namespace pellux
