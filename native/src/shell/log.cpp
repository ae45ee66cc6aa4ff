/*
 * Turns log records into single lines and writes them to standard output and a size-capped file.
 * format_record stamps each line in UTC and flattens line breaks. LogFile keeps a running byte
 * count and, when a line would push a non-empty file past kCap, removes the file and opens a new
 * one, never writing through a link planted at the path. Logger serialises both outputs under one
 * mutex, and logger() hands out one instance for the whole process.
 */
#include "shell/log.h"

#include <cstdio>

#include "util/stderr_line.h"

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
  // Reached only for a value outside the enumerators, which is logged as INFO.
  return "INFO";
}

std::string format_record(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                          std::string_view message) {
  // The system clock counts UTC, so the calendar needs no time-zone call.
  using namespace std::chrono;
  // Flooring to days and then subtracting gives the time of day. For example, 90,061 seconds after
  // the epoch is day 1 (1970-01-02) plus 3,661 seconds, printed as [01:01:01].
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(when - day)};
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02u-%02u][%02d:%02d:%02d]", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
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

Status<> LogFile::open_own() {
  // A failure to open is turned into an error, and file_ keeps whatever it held before.
  auto opened = platform::open_own_for_append(files_, path_);
  if (!opened) return platform::to_error(opened.error());
  if (opened->replaced_link) {
    util::write_stderr_line("[log] Warning: a symbolic link at " + path_.string() +
                            " was replaced, not followed\n");
  }
  if (opened->replaced_other_names) {
    util::write_stderr_line("[log] Warning: a hard-linked file at " + path_.string() +
                            " was replaced, not written through\n");
  }
  // Only a successful open replaces file_; the warnings about a replaced link or hard link are
  // written before it.
  file_ = std::move(opened->file);
  return ok_unit;
}

Status<> LogFile::open(const std::filesystem::path& path) {
  path_ = path;
  // The old file is closed before the new path is opened, so a failed open leaves no file to write
  // to.
  file_.reset();
  if (auto opened = open_own(); !opened) return opened;
  auto info = file_->info();
  if (!info) return platform::to_error(info.error());
  // The count starts from the file's existing size, so appending continues towards the same cap.
  size_ = info->size;
  if (size_ >= kCap) return reopen_empty();
  return ok_unit;
}

Status<> LogFile::reopen_empty() {
  file_.reset();
  size_ = 0;
  // A link found here is left for open_own, which replaces it and says so.
  if (auto there = files_.stat(path_, platform::Links::Refuse);
      !there || there->type != platform::FileType::Link)
    (void)files_.remove(path_);
  return open_own();
}

void LogFile::write(std::string_view line) {
  // For example, with 39,990 bytes written, a 20-byte line would reach 40,010, so the file is
  // started afresh and holds just that line (size 20). An empty file takes any line whole, even
  // one longer than the cap.
  if (size_ > 0 && size_ + line.size() > kCap) {
    // reopen_empty has already dropped file_ and reset size_, so after a failed restart this and
    // every later write return without writing.
    if (!reopen_empty()) return;
  }
  if (!file_) return;
  // A log that cannot be written must not stop the application; what did
  // reach the file still counts towards the cap.
  if (file_->write_all(line)) {
    size_ += line.size();
  } else if (auto info = file_->info()) {
    // After a failed write the size is re-read from the file, since part of the line may have
    // reached it.
    size_ = info->size;
  }
}

Status<> Logger::open_file(const std::filesystem::path& folder, const std::string& file_name) {
  // The folder is made before the lock is taken, with private access, and a failure here leaves
  // file_open_ unchanged.
  if (auto made = platform::system_files().create_folders(folder, platform::Access::Private); !made)
    return platform::to_error(made.error());
  std::lock_guard lock(mutex_);
  auto opened = file_.open(folder / file_name);
  // Records reach the file only after an open has succeeded; a later failed call stops them again.
  file_open_ = opened.ok();
  return opened;
}

void Logger::record(Level level, std::string_view target, std::string_view message) {
  // The line is built before the lock is taken, so only the writes wait on other threads.
  const std::string line = format_record(std::chrono::system_clock::now(), target, level, message);
  std::lock_guard lock(mutex_);
  if (to_stdout_) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushing each record keeps standard output in step with the file when the process ends
    // abruptly.
    std::fflush(stdout);
  }
  if (file_open_) file_.write(line);
}

Logger& logger() {
  // Never deleted, so the logger stays usable while static objects are being destroyed.
  static Logger* instance = new Logger;  // used until the very end of the process
  return *instance;
}

}  // namespace pellux::shell::log
