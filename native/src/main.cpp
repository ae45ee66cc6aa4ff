// The application's entry point.

#include <glib.h>

#include <string_view>

#include "app/startup.h"

#ifdef PELLUX_AUTOMATION
namespace pellux::shell::gtk {
void set_automation_requested(bool requested);
}
#endif

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef PELLUX_AUTOMATION
  // Test build: `--automation` lets WebKit's WebDriver take the window, and the
  // driver reaches it through the inspector address it sets.
  const bool automation = argc > 1 && std::string_view(argv[1]) == "--automation";
  pellux::shell::gtk::set_automation_requested(automation);
  if (!automation)
#endif
  {
    // With either variable set WebKit opens a remote-inspector listener that
    // any local process could use to drive the page.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  pellux::app::run();
}
