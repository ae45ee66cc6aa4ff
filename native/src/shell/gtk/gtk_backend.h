#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/backend.h"
#include "shell/gtk/port.h"

namespace pellux::shell::gtk {

// The WebKitGTK window: one GtkWindow holding one WebKitWebView that shows the
// embedded page under the app's own scheme.
class GtkBackend final : public Backend, public Platform, public PortHost {
 public:
  // Backend
  Status<> start() override;
  void post(std::function<void()> fn) override;
  Platform& platform() override { return *this; }
  void run(std::function<void()> on_ready) override;
  Status<> open_window(const AppContext& context, Bridge& bridge) override;

  // Platform
  void show_open_dialog(OpenDialogOptions options, Responder responder) override;
  void show_save_dialog(SaveDialogOptions options, Responder responder) override;
  void show_message_dialog(MessageDialogOptions options, Responder responder) override;
  void request_close() override;
  void destroy_window() override;
  Status<> open_external(const std::string& url) override;
  void deliver_event(const std::string& event, const nlohmann::json& payload) override;

  // PortHost, and used by the signal handlers.
  Bridge* bridge() const override { return bridge_; }
  const std::string& window_label() const override { return window_label_; }
  WebKitWebView* view() const override { return view_; }
  GtkWindow* window() const { return window_; }
  void forget_window();

 private:
  WebKitWebContext* create_context();
  WebKitUserContentManager* create_content_manager();
  void connect_view_signals();

  Bridge* bridge_ = nullptr;
  bool gpu_ = false;
  std::string window_label_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
};

// Serves the embedded page under the app's scheme (scheme.cpp).
void register_app_scheme(WebKitWebContext* context);

// The engine's context menu: none in the page, editing entries alone in text
// fields (context_menu.cpp).
void restrict_context_menu(WebKitWebView* view);

#ifdef PELLUX_AUTOMATION
// Automation for end-to-end tests; only in test builds (automation.cpp).
bool automation_requested();
void enable_automation(WebKitWebContext* context, GtkBackend& backend);
#endif

}  // namespace pellux::shell::gtk
