#include "shell/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "util/os_error.h"

namespace pellux::shell::log {

std::string_view level_word(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

std::string format_record(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                          std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string line(stamp);
  line.reserve(line.size() + target.size() + message.size() + 12);
  line += '[';
  line += target;
  line += "][";
  line += level_word(level);
  line += "] ";
  // One record is one line, whatever the message holds.
  for (char c : message) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status<> LogFile::open(const std::filesystem::path& path) {
  if (fd_ >= 0) ::close(fd_);
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return make_error(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return make_error(os_error_text(errno));
  size_ = static_cast<std::uint64_t>(st.st_size);
  if (size_ >= kCap) return reopen_empty();
  return ok_unit;
}

Status<> LogFile::reopen_empty() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
  size_ = 0;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return make_error(os_error_text(errno));
  return ok_unit;
}

void LogFile::write(std::string_view line) {
  if (size_ > 0 && size_ + line.size() > kCap) {
    if (!reopen_empty()) return;
  }
  if (fd_ < 0) return;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a log that cannot be written must not stop the application
    done += static_cast<std::size_t>(n);
  }
  size_ += done;
}

Status<> Logger::open_file(const std::filesystem::path& folder, const std::string& file_name) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error(ec.message());
  std::lock_guard lock(mutex_);
  auto opened = file_.open(folder / file_name);
  file_open_ = opened.ok();
  return opened;
}

void Logger::record(Level level, std::string_view target, std::string_view message) {
  const std::string line = format_record(std::chrono::system_clock::now(), target, level, message);
  std::lock_guard lock(mutex_);
  if (to_stdout_) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (file_open_) file_.write(line);
}

Logger& logger() {
  static Logger* instance = new Logger;  // used until the very end of the process
  return *instance;
}

}  // namespace pellux::shell::log
