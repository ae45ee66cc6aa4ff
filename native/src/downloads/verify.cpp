#include <chrono>
#include <exception>
#include <limits>
#include <optional>

#include "downloads/commands.h"
#include "downloads/response_rules.h"
#include "http/client.h"

namespace pellux::downloads {
namespace {

using namespace std::chrono_literals;

constexpr auto kVerifyHeadTimeout = 15s;
constexpr std::uint64_t kLargestFileSize = std::numeric_limits<std::int64_t>::max();

json verdict(std::uint64_t actual, std::uint64_t expected, const char* status, std::string message) {
  return json{{"actualSize", actual},
              {"expectedSize", expected},
              {"message", std::move(message)},
              {"status", status}};
}

// The size the storage server declares for the link; 0 when it declares none.
Result<std::uint64_t> declared_size(const std::string& url) {
  std::optional<http::Client> client;
  try {
    http::ClientOptions options;
    options.total_timeout = kVerifyHeadTimeout;
    client.emplace(options);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  http::Request request;
  request.method = "HEAD";
  request.url = url;
  auto response = client->send(request);
  if (!response) return make_error(response.error().message);
  // An error answer's length is that of its error page, not of the video: no
  // verdict can be drawn from it.
  if (response->status < 200 || response->status > 299) {
    return make_error("Server returned " + status_text(response->status));
  }
  if (!http::find_header(response->headers, "content-length")) return std::uint64_t{0};
  // A length that cannot be read, or one beyond any file, says nothing about
  // the file: that is no verdict, and never "complete".
  const auto length = response->content_length();
  if (!length || *length > kLargestFileSize)
    return make_error("Server declared an unreadable Content-Length");
  return *length;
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
    auto declared = declared_size(*stream_url);
    if (!declared) return declared.error();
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
