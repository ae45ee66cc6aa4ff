/*
 * Shared helpers for the download command tests: byte content that is the same for a given size
 * and seed, a command table with the download commands registered, file reads, bounded polling,
 * and a fixture. The fixture owns a temporary folder and a runner whose data lives under its
 * "data" subfolder. It builds the url, localPath and videoId arguments for
 * "download_file_resumable", runs them with or without waiting, and reads back emitted events and
 * registered tasks.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "downloads/commands.h"
#include "script_server.h"
#include "support/command_runner.h"
#include "support/temp_dir.h"

namespace pellux::testing {

// Bytes that differ at every offset, so a misplaced range shows.
inline std::string sample_content(std::size_t size, std::uint32_t seed = 7) {
  std::string content(size, '\0');
  // The +1 keeps seed 0 from starting the xorshift state at zero, where it would stay zero.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : content) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Only the low byte of each state is kept.
    c = static_cast<char>(x);
  }
  return content;
}

inline CommandTable download_table() {
  CommandTable table;
  downloads::register_commands(table);
  return table;
}

inline std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A missing or unreadable file counts as empty, so read_bytes then returns an empty string.
  return ec ? 0 : size;
}

// The whole file at once (large files; read_file goes through a string stream).
inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(file_size_or_zero(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Trims to what was actually read if the file shrank after it was measured.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Waits, boundedly, until `condition` holds.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The deadline is checked only after a failed check, so even a zero limit tests the condition
    // once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class DownloadFixture : public ::testing::Test {
 protected:
  json download_args(const std::string& url, const std::filesystem::path& path,
                     const std::string& id = "v1") {
    return json{{"url", url}, {"localPath", path.string()}, {"videoId", id}};
  }
  std::future<Answer> start_download(const std::string& url, const std::filesystem::path& path,
                                     const std::string& id = "v1") {
    return runner.start("download_file_resumable", download_args(url, path, id));
  }
  Answer download(const std::string& url, const std::filesystem::path& path, const std::string& id = "v1") {
    auto answer = start_download(url, path, id);
    // On a timeout this records a failure, but get() still blocks until the answer arrives.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return answer.get();
  }
  std::vector<json> progress_events() const {
    std::vector<json> events;
    for (const auto& [name, payload] : runner.app().events()) {
      // Any other event is still collected but fails the test.
      EXPECT_EQ(name, "download-progress");
      events.push_back(payload);
    }
    return events;
  }
  bool registered(const std::string& id) {
    return runner.state().download_tasks.with([&](const auto& tasks) { return tasks.count(id) > 0; });
  }

  TempDir dir;
  CommandTable table = download_table();
  // Declared after table so it is built from an already made table; mutable so the const
  // progress_events can reach its app.
  mutable CommandRunner runner{table, dir.path() / "data"};
};

}  // namespace pellux::testing
