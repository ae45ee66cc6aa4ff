#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/bridge.h"

namespace pellux::shell::gtk {

// What the page's message handler needs of the window it serves.
class PortHost {
 public:
  virtual ~PortHost() = default;
  // Runs `fn` on the main thread soon; callable from any thread.
  virtual void post(std::function<void()> fn) = 0;
  // None once the window is going.
  virtual Bridge* bridge() const = 0;
  virtual WebKitWebView* view() const = 0;
  virtual const std::string& window_label() const = 0;
};

// The page's calls through the reply-capable message handler.
void connect_bridge_port(WebKitUserContentManager* manager, PortHost& host);

}  // namespace pellux::shell::gtk
