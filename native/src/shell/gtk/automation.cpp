// End-to-end tests drive the real window through WebKit's WebDriver. Only the
// test build (PELLUX_AUTOMATION) has any of this; the application itself has
// neither the code nor the switch.
#include "shell/gtk/gtk_backend.h"

namespace pellux::shell::gtk {

#ifdef PELLUX_AUTOMATION

namespace {

bool g_automation = false;

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The session drives the app's own window and page.
  return static_cast<GtkBackend*>(data)->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "pellux");
  webkit_application_info_set_version(info, 1, 0, 3);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void set_automation_requested(bool requested) { g_automation = requested; }
bool automation_requested() { return g_automation; }

void enable_automation(WebKitWebContext* context, GtkBackend& backend) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &backend);
}

#endif

}  // namespace pellux::shell::gtk
