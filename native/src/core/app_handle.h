#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/file_system.h"

namespace pellux {

// What a command may ask of the application around it: where its per-user data
// lives and a way to push an event to the page. The window and the headless
// host each provide one.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
  virtual std::filesystem::path app_data_dir() const = 0;
  // Where every file operation of the commands goes; tests put faults here.
  virtual platform::FileSystem& files() { return platform::system_files(); }
};

}  // namespace pellux
