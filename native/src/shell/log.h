#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "util/result.h"

namespace pellux::shell::log {

enum class Level { Error, Warn, Info, Debug, Trace };

std::string_view level_word(Level level);

// One record as one line: [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message, in UTC.
std::string format_record(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                          std::string_view message);

// The log file with its size rule: it never grows past `kCap` bytes except by a
// single line that is longer than the cap on its own, which is written whole.
class LogFile {
 public:
  static constexpr std::uint64_t kCap = 40'000;

  LogFile() : LogFile(platform::system_files()) {}
  explicit LogFile(platform::FileSystem& files) : files_(files) {}
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens `path` for appending, the user's alone; a file that already holds
  // `kCap` bytes or more is started afresh.
  Status<> open(const std::filesystem::path& path);
  // Writes `line` whole, first starting the file afresh when it is not empty
  // and the line would take it past the cap.
  void write(std::string_view line);
  std::uint64_t size() const { return size_; }

 private:
  // The file at `path_`, never written through a link planted there.
  Status<> open_own();
  Status<> reopen_empty();

  platform::FileSystem& files_;
  std::filesystem::path path_;
  std::unique_ptr<platform::WritableFile> file_;
  std::uint64_t size_ = 0;
};

// Every record goes to standard output and, once `open_file` succeeded, to the
// log file. Safe to use from any thread.
class Logger {
 public:
  Status<> open_file(const std::filesystem::path& folder, const std::string& file_name);
  void record(Level level, std::string_view target, std::string_view message);
  void set_stdout(bool enabled) { to_stdout_ = enabled; }

 private:
  std::mutex mutex_;
  LogFile file_;
  bool file_open_ = false;
  bool to_stdout_ = true;
};

Logger& logger();

inline void error(std::string_view target, std::string_view message) {
  logger().record(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
  logger().record(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
  logger().record(Level::Info, target, message);
}
inline void debug(std::string_view target, std::string_view message) {
  logger().record(Level::Debug, target, message);
}

}  // namespace pellux::shell::log
