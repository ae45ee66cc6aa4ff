/*
 * Reads the size and start offset from Content-Range header values and formats HTTP status lines.
 * Both readers first reject text holding bytes other than tab and visible ASCII, then parse plain
 * unsigned decimals.
 */
#include "downloads/response_rules.h"

#include <cctype>
#include <charconv>

#include "http/reason_phrase.h"

namespace pellux::downloads {
namespace {

bool is_header_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab is allowed but other control bytes and anything above 0x7e are not, so for example 0x7f
    // or a UTF-8 byte fails.
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  // Rejects empty text and a leading sign or space.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t n = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  // `ec` catches overflow past 2^64-1; `ptr != end` catches trailing junk, so "12a" fails.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::uint64_t> content_range_total(std::string_view value) {
  if (!is_header_text(value)) return std::nullopt;
  const auto slash = value.rfind('/');
  std::string_view total = slash == std::string_view::npos ? value : value.substr(slash + 1);
  // Only one '+' is dropped: "++5" fails.
  if (total.starts_with('+')) total.remove_prefix(1);
  return parse_decimal(total);
}

std::optional<std::uint64_t> content_range_start(std::string_view value) {
  if (!is_header_text(value)) return std::nullopt;
  // Range units are case-insensitive.
  constexpr std::string_view kUnit = "bytes ";
  if (value.size() < kUnit.size()) return std::nullopt;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    // Compared in lower case, so "Bytes 5-9/10" gives 5.
    if (std::tolower(static_cast<unsigned char>(value[i])) != kUnit[i]) return std::nullopt;
  }
  value.remove_prefix(kUnit.size());
  const auto dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return parse_decimal(value.substr(0, dash));
}

std::string status_text(long status) {
  return std::to_string(status) + " " +
         std::string(http::reason_phrase(status).value_or("<unknown status code>"));
}

}  // namespace pellux::downloads
