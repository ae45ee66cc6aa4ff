#include "shell/gtk/dialogs.h"

#include <filesystem>

#include "platform/file_system.h"

namespace pellux::shell::gtk {
namespace {

struct PendingDialog {
  Responder responder;
  bool multiple = false;
  MessageDialogOptions message;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& ext : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, ext == "*" ? "*" : ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

bool is_folder(const std::filesystem::path& path) {
  const auto info = platform::system_files().stat(path);
  return info && info.value().type == platform::FileType::Folder;
}

// A default path that is a folder opens there; a file path opens its folder
// with the file's name proposed. Without one the chooser opens in the home
// folder: left to itself it shows its recently used files, where a folder
// cannot be selected and a typed path is not taken.
void apply_default_path(GtkFileChooser* chooser, const std::optional<std::string>& path, bool saving) {
  const std::filesystem::path p(path.value_or(""));
  if (!p.empty() && is_folder(p)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
    return;
  }
  const bool in_a_folder = !p.empty() && p.has_parent_path() && is_folder(p.parent_path());
  gtk_file_chooser_set_current_folder(chooser, in_a_folder ? p.parent_path().c_str() : g_get_home_dir());
  if (p.empty()) return;
  if (saving && p.has_filename()) {
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  } else if (platform::system_files().stat(p)) {
    gtk_file_chooser_select_filename(chooser, p.c_str());
  }
}

// The screen area, less panels and docks, of the monitor `parent` is on, or
// of the primary one.
GdkRectangle work_area_for(GtkWindow* parent) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* parent_window = parent ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  GdkMonitor* monitor = parent_window ? gdk_display_get_monitor_at_window(display, parent_window)
                                      : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// A file chooser sizes itself from the font (some 40 by 30 characters) or
// from the size it last had, whatever the screen: on a small one its buttons
// would lie off the screen. It is held to the screen the window is on.
void fit_to_screen(GtkWindow* dialog, GtkWindow* parent) {
  const GdkRectangle area = work_area_for(parent);
  if (area.width <= 0 || area.height <= 0) return;
  GdkGeometry limits{};
  limits.max_width = area.width;
  limits.max_height = area.height;
  gtk_window_set_geometry_hints(dialog, nullptr, &limits, GDK_HINT_MAX_SIZE);
}

nlohmann::json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (!name) return nullptr;
    nlohmann::json path = name;
    g_free(name);
    return path;
  }
  nlohmann::json paths = nlohmann::json::array();
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = names; it; it = it->next) paths.push_back(static_cast<const char*>(it->data));
  g_slist_free_full(names, g_free);
  return paths;
}

void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  nlohmann::json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) answer = chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->responder.resolve(std::move(answer));
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  const MessageDialogOptions& options = pending->message;
  // Dismissing a two-button dialog counts as its cancel button.
  std::string label =
      (response == GTK_RESPONSE_OK || !options.cancel_label) ? options.ok_label : *options.cancel_label;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->responder.resolve(std::move(label));
}

// Ctrl+L puts the chooser's location field up and gives it the focus at once,
// but the field is only realized when the dialog next lays itself out. A key
// that comes before that (the Ctrl let go right after the L, a path typed
// straight on) would go to a field without a window: GTK refuses it with a
// critical and the typed character is lost. The field is realized first.
gboolean realize_focus_first(GtkWidget* dialog, GdkEventKey*, gpointer) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  if (focus && !gtk_widget_get_realized(focus)) gtk_widget_realize(focus);
  return FALSE;
}

GtkWidget* file_dialog(GtkWindow* parent, const char* title, GtkFileChooserAction action,
                       const char* accept) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  accept, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  fit_to_screen(GTK_WINDOW(dialog), parent);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(realize_focus_first), nullptr);
  g_signal_connect(dialog, "key-release-event", G_CALLBACK(realize_focus_first), nullptr);
  return dialog;
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

void show_open_dialog(GtkWindow* parent, OpenDialogOptions options, Responder responder) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = options.title.value_or(options.directory ? "Select Folder" : "Open File");
  GtkWidget* dialog = file_dialog(parent, title.c_str(), action, options.directory ? "_Select" : "_Open");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  add_filters(chooser, options.filters);
  apply_default_path(chooser, options.default_path, false);
  auto* pending = new PendingDialog{std::move(responder), options.multiple, {}};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pending);
  gtk_widget_show(dialog);
}

void show_save_dialog(GtkWindow* parent, SaveDialogOptions options, Responder responder) {
  const std::string title = options.title.value_or("Save File");
  GtkWidget* dialog = file_dialog(parent, title.c_str(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  apply_default_path(chooser, options.default_path, true);
  auto* pending = new PendingDialog{std::move(responder), false, {}};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pending);
  gtk_widget_show(dialog);
}

void show_message_dialog(GtkWindow* parent, MessageDialogOptions options, Responder responder) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(options.kind), GTK_BUTTONS_NONE, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.value_or("").c_str());
  if (options.cancel_label)
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  auto* pending = new PendingDialog{std::move(responder), false, std::move(options)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace pellux::shell::gtk
