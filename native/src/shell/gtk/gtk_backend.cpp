#include "shell/gtk/gtk_backend.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/identity.h"
#include "core/paths.h"
#include "shell/bridge_script.h"
#include "shell/gtk/dialogs.h"
#include "shell/host_config.h"
#include "shell/log.h"
#include "shell/origin.h"
#include "shell/render_mode.h"

namespace pellux::shell {

std::unique_ptr<Backend> make_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace pellux::shell

namespace pellux::shell::gtk {
namespace {

constexpr std::string_view kTarget = "pellux::shell::window";

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

GtkBackend* self_of(gpointer data) { return static_cast<GtkBackend*>(data); }

// A close of the window (title-bar button, shortcut, window close command) is
// held while the page listens for it; the page then decides.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  GtkBackend* self = self_of(data);
  if (self->bridge() && self->bridge()->hold_close_request()) {
    log::debug(kTarget, "close request held for the page");
    return TRUE;
  }
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  self_of(data)->forget_window();
  gtk_main_quit();
}

// The page's window.close() (and automation ending its session) asks to close
// like the title-bar button does, so a page that listens can hold it.
void on_view_close(WebKitWebView*, gpointer data) {
  if (GtkWindow* window = self_of(data)->window()) gtk_window_close(window);
}

const char* request_uri(WebKitNavigationPolicyDecision* decision, WebKitNavigationType* type) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  *type = webkit_navigation_action_get_navigation_type(action);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  return uri ? uri : "";
}

// The window never leaves the app's origin, in any frame; links meant for a new
// window go to the default program when they are web, mail or phone links.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationType navigation = WEBKIT_NAVIGATION_TYPE_OTHER;
  const std::string uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision), &navigation);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (is_app_origin(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      log::warn(kTarget, "blocked navigation away from the app to " + loggable_uri(uri));
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  // A new window.
  webkit_policy_decision_ignore(decision);
  if (navigation == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && opens_externally(uri)) {
    if (auto opened = self_of(data)->open_external(uri); !opened) {
      log::warn(kTarget, "could not open " + loggable_uri(uri) + ": " + opened.error().message);
    }
  } else {
    log::warn(kTarget, "blocked a new window for " + loggable_uri(uri));
  }
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the old one's event handlers are gone.
    if (Bridge* bridge = self_of(data)->bridge()) bridge->page_replaced();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    log::info(kTarget, "page loaded: " + loggable_uri(uri ? uri : ""));
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  log::error(kTarget, "page failed to load: " + loggable_uri(uri ? uri : "") + ": " +
                          (error ? error->message : "unknown error"));
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was terminated";
  log::error(kTarget, std::string("the web process ") + why);
  // Its listeners died with it; a held close would otherwise never be let go.
  if (Bridge* bridge = self_of(data)->bridge()) bridge->page_replaced();
}

// Runs in the top frame before any script of the page.
void add_start_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// Without a GPU the engine's compositor runs on a software GL, whose start-up
// kept the first screen from the window about 0.6 s longer than painting the
// page straight into the window does. Until that first paint the view shows
// its own background, white unless set: the window's, as a composited view
// leaves it.
void draw_without_compositing(WebKitWebView* view, GtkWidget* window) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GdkRGBA background;
  if (gtk_style_context_lookup_color(gtk_widget_get_style_context(window), "theme_bg_color", &background))
    webkit_web_view_set_background_color(view, &background);
}

// Drawn without compositing the engine draws no backdrop filter; the page
// blurs what lies behind its dialogs itself while its root carries this mark.
constexpr const char* kWithoutCompositingScript =
    "document.documentElement.classList.add('without-compositing');";

GdkPixbuf* icon_pixbuf(std::span<const std::uint8_t> rgba) {
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

Status<> GtkBackend::start() {
  gpu_ = has_gpu_render_node("/dev/dri");
  // No arguments of ours reach GTK: the program has no command-line options.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return make_error(std::string("cannot open the display ") + (display ? display : "(DISPLAY is not set)"));
  }
  return ok_unit;
}

void GtkBackend::post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new std::function<void()>(std::move(fn)), &drop_posted);
}

void GtkBackend::run(std::function<void()> on_ready) {
  post(std::move(on_ready));
  gtk_main();
}

WebKitWebContext* GtkBackend::create_context() {
  // The sandbox can only be switched on before any web process exists, so the
  // context is made first and every view uses it.
  // The page's local storage and caches live under the application's
  // identifier, not under the executable's name, so that every build of the
  // application finds the same settings.
  const std::string data_dir = (paths::app_data_dir() / "webview").string();
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + identity::kIdentifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  register_app_scheme(context);
#ifdef PELLUX_AUTOMATION
  if (automation_requested()) enable_automation(context, *this);
#endif
  return context;
}

WebKitUserContentManager* GtkBackend::create_content_manager() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  add_start_script(manager, std::string(bridge_script()));
  if (const auto api_url = api_url_from_environment())
    add_start_script(manager, host_config_script(*api_url));
  if (!gpu_) add_start_script(manager, kWithoutCompositingScript);
  connect_bridge_port(manager, *this);
  return manager;
}

Status<> GtkBackend::open_window(const AppContext& context, Bridge& bridge) {
  const WindowConfig& config = context.manifest.window;
  bridge_ = &bridge;
  window_label_ = config.label;
  context_ = create_context();
  WebKitUserContentManager* manager = create_content_manager();
#ifdef PELLUX_AUTOMATION
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                   manager, "is-controlled-by-automation", automation_requested(), nullptr));
#else
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", manager, nullptr));
#endif
  g_object_unref(manager);
  if (!view_) return make_error("the web view could not be created");

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return make_error("the window could not be created");
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_deletable(window_, config.closable);
  if (GdkPixbuf* icon = icon_pixbuf(context.window_icon)) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  if (!gpu_) draw_without_compositing(view_, window);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
  connect_view_signals();

  webkit_web_view_load_uri(view_, app_url(config.url).c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return ok_unit;
}

void GtkBackend::connect_view_signals() {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  restrict_context_menu(view_);
}

void GtkBackend::forget_window() {
  window_ = nullptr;
  view_ = nullptr;
  bridge_ = nullptr;
}

void GtkBackend::show_open_dialog(OpenDialogOptions options, Responder responder) {
  gtk::show_open_dialog(window_, std::move(options), std::move(responder));
}

void GtkBackend::show_save_dialog(SaveDialogOptions options, Responder responder) {
  gtk::show_save_dialog(window_, std::move(options), std::move(responder));
}

void GtkBackend::show_message_dialog(MessageDialogOptions options, Responder responder) {
  gtk::show_message_dialog(window_, std::move(options), std::move(responder));
}

void GtkBackend::request_close() {
  // Not from inside the page's own call: the close may take the view down.
  post([this] {
    if (window_) gtk_window_close(window_);
  });
}

void GtkBackend::destroy_window() {
  post([this] {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  });
}

Status<> GtkBackend::open_external(const std::string& url) {
  GError* error = nullptr;
  // GIO picks the default program for the scheme; nothing goes through a shell.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "could not open " + url;
    if (error) g_error_free(error);
    return make_error(text);
  }
  return ok_unit;
}

void GtkBackend::deliver_event(const std::string& event, const nlohmann::json& payload) {
  if (!view_) return;
  const std::string script = emit_script(event, payload);
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pellux::shell::gtk
