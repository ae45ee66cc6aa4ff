#include <chrono>
#include <optional>

#include "downloads/commands.h"
#include "downloads/declared_size.h"

namespace pellux::downloads {
namespace {

using namespace std::chrono_literals;

constexpr auto kVerifySizeTimeLimit = 15s;

json verdict(std::uint64_t actual, std::uint64_t expected, const char* status, std::string message) {
  return json{{"actualSize", actual},
              {"expectedSize", expected},
              {"message", std::move(message)},
              {"status", status}};
}

}  // namespace

CommandResult verify_download_file(platform::FileSystem& files, const std::string& local_path,
                                   const std::optional<std::string>& stream_url) {
  // Only a path where nothing is counts as missing; one whose metadata cannot
  // be read is no verdict at all.
  auto info = files.stat(local_path);
  if (!info && info.error().absent()) return verdict(0, 0, "missing", "File does not exist on disk");
  if (!info) return platform::to_error(info.error());
  const std::uint64_t size = info->size;
  if (size == 0) return verdict(0, 0, "empty", "File is empty");

  std::uint64_t expected = 0;
  if (stream_url) {
    // A refused answer, or a length nobody can read, says nothing about the
    // file: that is no verdict, and never "complete".
    auto declared = declared_size(*stream_url, kVerifySizeTimeLimit);
    if (!declared) return make_error(std::move(declared.error().message));
    expected = *declared;
  }
  const std::string actual_text = std::to_string(size);
  const std::string expected_text = std::to_string(expected);
  if (expected > 0 && size < expected) {
    return verdict(size, expected, "incomplete",
                   "Incomplete: " + actual_text + " of " + expected_text + " bytes");
  }
  if (expected > 0 && size > expected) {
    return verdict(size, expected, "oversized",
                   "Oversized: " + actual_text + " vs " + expected_text + " bytes");
  }
  return verdict(size, expected, "complete", "File verified complete");
}

CommandResult delete_download_file(platform::FileSystem& files, const std::string& path) {
  auto info = files.stat(path);
  if (!info && info.error().absent()) return json(false);
  // Whether anything is there cannot be told; the removal is not tried blind.
  if (!info) return make_error("Failed to delete " + path + ": " + info.error().text());
  if (auto removed = files.remove(path); !removed) {
    return make_error("Failed to delete " + path + ": " + removed.error().text());
  }
  return json(true);
}

}  // namespace pellux::downloads
