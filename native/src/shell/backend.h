#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "shell/bridge.h"
#include "shell/manifest.h"
#include "shell/platform.h"
#include "util/result.h"

namespace pellux::shell {

// What start-up builds on its start-up thread and hands to the shell.
struct AppContext {
  Manifest manifest;
  std::span<const std::uint8_t> window_icon;  // 32 x 32 RGBA
};

// The windowing runtime: one window with a web view, its event loop, and a
// way onto the main thread from any other.
class Backend {
 public:
  virtual ~Backend() = default;
  // Starts the windowing runtime.
  virtual Status<> start() = 0;
  // Runs `fn` on the main thread soon; callable from any thread.
  virtual void post(std::function<void()> fn) = 0;
  virtual Platform& platform() = 0;
  // Runs the event loop; `on_ready` runs once it is running. Returns when the
  // window is gone.
  virtual void run(std::function<void()> on_ready) = 0;
  // Creates the window of the manifest, its web view and the bridge's end.
  virtual Status<> open_window(const AppContext& context, Bridge& bridge) = 0;
};

// The backend of this platform.
std::unique_ptr<Backend> make_backend();

}  // namespace pellux::shell
