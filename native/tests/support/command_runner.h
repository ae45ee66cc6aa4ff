#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/command.h"

namespace pellux::testing {

// An application handle that records events and uses a given data folder.
class RecordingApp final : public AppHandle {
 public:
  explicit RecordingApp(std::filesystem::path data_dir = {}) : data_dir_(std::move(data_dir)) {}
  void emit(const std::string& event, const json& payload) override;
  std::filesystem::path app_data_dir() const override { return data_dir_; }
  platform::FileSystem& files() override { return files_ ? *files_ : AppHandle::files(); }
  // The commands' file operations go to `files` from here on.
  void use_files(platform::FileSystem& files) { files_ = &files; }
  std::vector<std::pair<std::string, json>> events() const;
  // Runs on the emitting thread at each event, before it is recorded, so a
  // test can look at the world as it was when the event went out.
  void on_emit(std::function<void(const std::string&, const json&)> watcher);

 private:
  std::filesystem::path data_dir_;
  platform::FileSystem* files_ = nullptr;
  std::function<void(const std::string&, const json&)> watcher_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
};

// The answer to one call: `ok` with the value or the rejection value.
struct Answer {
  bool ok = false;
  json value;
  bool found = true;  // false when the dispatcher did not know the name
};

// Calls commands through the dispatcher, as the page does.
class CommandRunner {
 public:
  explicit CommandRunner(const CommandTable& table, std::filesystem::path data_dir = {})
      : table_(table), app_(std::move(data_dir)) {}

  std::future<Answer> start(const std::string& name, json args);
  Answer call(const std::string& name, json args) { return start(name, std::move(args)).get(); }

  AppState& state() { return state_; }
  RecordingApp& app() { return app_; }

 private:
  const CommandTable& table_;
  AppState state_;
  RecordingApp app_;
};

}  // namespace pellux::testing
