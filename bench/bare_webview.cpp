// The reference for the application's first paint: a bare WebKitGTK window
// with the same sandboxed context, window size and dark first screen as the
// application, and nothing else (no custom scheme, no injected scripts, no
// stores, no token lookup). With --without-compositing it draws as the
// application does on a machine without a GPU. With --spinners it shows the
// idle benchmark's reference instead: a grid of cards, four of them busy, each
// busy one a spinning icon over a translucent layer, as a project's grid
// shows videos being processed, and nothing else that moves.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>bare</title></head>"
    "<body style=\"margin:0;height:100vh;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;background:#050505;color:#ededed;font-family:sans-serif\">"
    "<h1 style=\"font-size:20px\">Pellux Desktop</h1><p>Upload &amp; download video assets</p></body></html>";

// Where the cards stand. By default sixteen in five columns, the first four
// busy; the idle benchmark passes the application's own grid as it stands at
// the window's size (--grid=LEFT,TOP,COLUMNS,WIDTH,HEIGHT,GAP,COUNT and
// --busy=I,J,...), so that each spinner repaints the same place as there.
struct Grid {
  int left = 0, top = 0, columns = 5, width = 0, height = 0, gap = 12, count = 16;
  std::vector<int> busy = {0, 1, 2, 3};
};

std::vector<int> numbers(const char* text) {
  std::vector<int> out;
  char* end = nullptr;
  for (const char* p = text; *p != '\0'; p = *end == ',' ? end + 1 : end) {
    out.push_back(static_cast<int>(std::strtol(p, &end, 10)));
    if (end == p) break;
  }
  return out;
}

// Its spinners turn as a page's spinners do by default, one step for every
// frame the screen draws; the application's turn in fewer steps, and this
// reference stays at the default so that the benchmark shows what that saves.
constexpr const char* kSpinnerStyle =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>bare spinners</title><style>"
    "body{margin:0;height:100vh;background:#050505;color:#ededed;font-family:sans-serif;overflow:hidden}"
    ".card{border:1px solid #1a1a1a;border-radius:8px;background:#0f0f0f;padding:8px}"
    ".frame{position:relative;aspect-ratio:16/9;border-radius:6px;overflow:hidden;"
    "background:linear-gradient(to bottom right,#7c3aed,#4f46e5)}"
    ".busy{position:absolute;inset:0;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center;gap:4px;background:rgba(0,0,0,.5);color:#fff;font-size:10px}"
    ".spin{animation:spin 1s linear infinite}@keyframes spin{to{transform:rotate(360deg)}}"
    ".name{margin-top:6px;font-size:11px}.info{font-size:10px;color:#a8a8a8}";
constexpr const char* kSpinner =
    "<div class=\"busy\"><svg class=\"spin\" width=\"16\" height=\"16\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
    "<path d=\"M21 12a9 9 0 1 1-6.219-8.56\"/></svg>Processing</div>";

std::string spinner_page(const Grid& grid) {
  std::string page = kSpinnerStyle;
  if (grid.width > 0) {
    page += ".grid{position:absolute;left:" + std::to_string(grid.left) +
            "px;top:" + std::to_string(grid.top) + "px;display:grid;grid-template-columns:repeat(" +
            std::to_string(grid.columns) + "," + std::to_string(grid.width) +
            "px);grid-auto-rows:" + std::to_string(grid.height) + "px;gap:" + std::to_string(grid.gap) +
            "px}";
  } else {
    page += ".grid{display:grid;grid-template-columns:repeat(" + std::to_string(grid.columns) +
            ",1fr);gap:12px;padding:12px}";
  }
  page += "</style></head><body><div class=\"grid\">";
  for (int i = 0; i < grid.count; i++) {
    page += "<div class=\"card\"><div class=\"frame\">";
    if (std::find(grid.busy.begin(), grid.busy.end(), i) != grid.busy.end()) page += kSpinner;
    page += "</div><div class=\"name\">clip-" + std::to_string(i) +
            ".mp4</div><div class=\"info\">12.4 MB &middot; 2 days ago</div></div>";
  }
  return page + "</div></body></html>";
}

}  // namespace

int main(int argc, char** argv) {
  bool without_compositing = false, spinners = false;
  Grid grid;
  for (int i = 1; i < argc; i++) {
    without_compositing = without_compositing || std::strcmp(argv[i], "--without-compositing") == 0;
    spinners = spinners || std::strcmp(argv[i], "--spinners") == 0;
    if (std::strncmp(argv[i], "--grid=", 7) == 0) {
      const auto v = numbers(argv[i] + 7);
      if (v.size() == 7) grid = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], grid.busy};
    }
    if (std::strncmp(argv[i], "--busy=", 7) == 0) grid.busy = numbers(argv[i] + 7);
  }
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
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), spinners ? spinner_page(grid).c_str() : kPage,
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
}
