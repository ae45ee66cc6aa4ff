#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.h"

namespace pellux {

// Takes a command's arguments by kind, in the order the command declares them.
// The first missing or mistyped argument is remembered with its text; the
// command then returns `error()` before its body runs:
//
//   Args args(call);
//   auto path = args.text("path");
//   if (auto failed = args.error()) return *failed;
class Args {
 public:
  explicit Args(const Call& call) : call_(call) {}

  std::string text(std::string_view key);
  // A text that is a secret: refused as `text` refuses, with a reason that
  // never quotes the value.
  std::string secret_text(std::string_view key);
  std::optional<std::string> optional_text(std::string_view key);
  std::uint64_t u64(std::string_view key);
  std::optional<std::uint64_t> optional_u64(std::string_view key);
  std::optional<bool> optional_bool(std::string_view key);
  // Any value, as it is in the call: a large document is not copied.
  const json& any(std::string_view key);

  std::optional<Error> error() const { return error_; }

 private:
  // The value under `key`, or null after recording why there is none usable.
  const json* lookup(std::string_view key, bool required);
  void fail(std::string_view key, const std::string& reason);
  bool check_text(std::string_view key, const json& value, bool secret = false);

  const Call& call_;
  std::optional<Error> error_;
};

// The JSON reader's description of a value that is not of the expected kind,
// e.g. "invalid type: integer `5`, expected a string".
std::string mismatch_reason(const json& value, std::string_view expected);

}  // namespace pellux
