// The reference for the application's first paint: a bare WebKitGTK window
// with the same sandboxed context, window size and dark first screen as the
// application, and nothing else (no custom scheme, no injected scripts, no
// stores, no token lookup). With --without-compositing it draws as the
// application does on a machine without a GPU.
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>bare</title></head>"
    "<body style=\"margin:0;height:100vh;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;background:#050505;color:#ededed;font-family:sans-serif\">"
    "<h1 style=\"font-size:20px\">Pellux Desktop</h1><p>Upload &amp; download video assets</p></body></html>";

}  // namespace

int main(int argc, char** argv) {
  const bool without_compositing = argc > 1 && std::strcmp(argv[1], "--without-compositing") == 0;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (without_compositing) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GdkRGBA background;
    if (gtk_style_context_lookup_color(gtk_widget_get_style_context(window), "theme_bg_color", &background))
      webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
}
