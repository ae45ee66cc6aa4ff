#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command.h"
#include "util/result.h"

namespace pellux::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
  std::string ok_label = "Ok";
  std::optional<std::string> cancel_label;
};

// What the bridge needs of the windowing backend. Called on the main thread;
// dialogs answer through the responder once the user has chosen.
class Platform {
 public:
  virtual ~Platform() = default;
  // Answers a path, an array of paths (multiple), or null when cancelled.
  virtual void show_open_dialog(OpenDialogOptions options, Responder responder) = 0;
  // Answers a path or null.
  virtual void show_save_dialog(SaveDialogOptions options, Responder responder) = 0;
  // Answers the label of the button pressed.
  virtual void show_message_dialog(MessageDialogOptions options, Responder responder) = 0;
  // Raises a close request, as the title-bar button would.
  virtual void request_close() = 0;
  // Removes the window at once, without a further request.
  virtual void destroy_window() = 0;
  // Hands `url` to the default program for its scheme.
  virtual Status<> open_external(const std::string& url) = 0;
  // Runs the page's handlers of `event`.
  virtual void deliver_event(const std::string& event, const nlohmann::json& payload) = 0;
};

}  // namespace pellux::shell
