// The file chooser in a real GTK main loop, picked by name from the keyboard:
// the keys come as fast as a person types, before the chooser has drawn what
// the one before put up, and GTK reports nothing amiss.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gtk/main_loop.h"
#include "shell/gtk/dialogs.h"

namespace {

using Clock = std::chrono::steady_clock;
using pellux::json;
using pellux::Responder;
using pellux::shell::OpenDialogOptions;
using pellux::testing::run_main_loop_until;

std::vector<std::string> g_criticals;

void record_critical(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
  g_criticals.push_back(std::string(domain ? domain : "") + ": " + (message ? message : ""));
}

// Lets the main loop run for `span`, whatever it has to do.
void run_main_loop_for(std::chrono::milliseconds span) {
  const auto until = Clock::now() + span;
  run_main_loop_until([&] { return Clock::now() >= until; }, std::chrono::seconds(5));
}

GtkWidget* shown_file_chooser() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
      found = GTK_WIDGET(it->data);
  }
  g_list_free(windows);
  return found;
}

// One key going down or up, handed to GTK as the X server's would be: the
// next key follows before the main loop runs again.
void send_key(GtkWidget* dialog, GdkEventType type, guint keyval, GdkModifierType state) {
  GdkDisplay* display = gtk_widget_get_display(dialog);
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = state;
  event->key.keyval = keyval;
  event->key.string = g_strdup("");
  GdkKeymapKey* entries = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &entries, &count)) {
    event->key.hardware_keycode = static_cast<guint16>(entries[0].keycode);
    event->key.group = static_cast<guint8>(entries[0].group);
    g_free(entries);
  }
  event->key.is_modifier = keyval == GDK_KEY_Control_L;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void tap(GtkWidget* dialog, guint keyval, GdkModifierType state = static_cast<GdkModifierType>(0)) {
  send_key(dialog, GDK_KEY_PRESS, keyval, state);
  send_key(dialog, GDK_KEY_RELEASE, keyval, state);
}

// Ctrl+L with the Ctrl let go at once, as a quick hand does.
void open_location_field(GtkWidget* dialog) {
  send_key(dialog, GDK_KEY_PRESS, GDK_KEY_Control_L, static_cast<GdkModifierType>(0));
  send_key(dialog, GDK_KEY_PRESS, GDK_KEY_l, GDK_CONTROL_MASK);
  send_key(dialog, GDK_KEY_RELEASE, GDK_KEY_Control_L, GDK_CONTROL_MASK);
  send_key(dialog, GDK_KEY_RELEASE, GDK_KEY_l, static_cast<GdkModifierType>(0));
}

void type_text(GtkWidget* dialog, const std::string& text) {
  for (const char c : text) tap(dialog, gdk_unicode_to_keyval(static_cast<guchar>(c)));
}

class FileChooserKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    for (const char* domain : {"Gtk", "Gdk", "GLib", "GLib-GObject"})
      handlers_.emplace_back(domain,
                             g_log_set_handler(domain, G_LOG_LEVEL_CRITICAL, record_critical, nullptr));
    g_criticals.clear();
    folder_ = std::filesystem::temp_directory_path() / ("chooser-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "take-1.mp4") << "one";
  }

  void TearDown() override {
    // A chooser a failed test left open is not the next test's.
    while (GtkWidget* left = shown_file_chooser()) gtk_widget_destroy(left);
    for (const auto& [domain, id] : handlers_) g_log_remove_handler(domain, id);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Opens the chooser as the page's Upload Files does and waits until it is up.
  GtkWidget* open_chooser() {
    OpenDialogOptions options;
    options.multiple = true;
    pellux::shell::gtk::show_open_dialog(nullptr, options,
                                         Responder{[this](json value) { answer_ = std::move(value); },
                                                   [this](json error) {
                                                     answer_ = json{{"error", error}};
                                                   }});
    GtkWidget* dialog = nullptr;
    EXPECT_TRUE(run_main_loop_until([&] { return (dialog = shown_file_chooser()) != nullptr; },
                                    std::chrono::seconds(30)));
    // The folder's list is read and drawn before the first key.
    run_main_loop_for(std::chrono::milliseconds(500));
    return dialog;
  }

  void wait_for_answer() {
    run_main_loop_until([&] { return answer_.has_value(); }, std::chrono::seconds(30));
  }

  std::vector<std::pair<const char*, guint>> handlers_;
  std::filesystem::path folder_;
  std::optional<json> answer_;
};

TEST_F(FileChooserKeys, APathTypedStraightAfterCtrlLIsTakenWhole) {
  GtkWidget* dialog = open_chooser();
  ASSERT_NE(dialog, nullptr);
  const std::string path = (folder_ / "take-1.mp4").string();
  open_location_field(dialog);
  type_text(dialog, path);
  run_main_loop_for(std::chrono::milliseconds(800));
  // The field may propose a completion after the typed text; Delete drops it.
  tap(dialog, GDK_KEY_Delete);
  run_main_loop_for(std::chrono::milliseconds(200));
  tap(dialog, GDK_KEY_Return);
  wait_for_answer();
  EXPECT_EQ(g_criticals, std::vector<std::string>{});
  EXPECT_EQ(answer_, json::array({path}));
}

TEST_F(FileChooserKeys, CtrlLThenEscapeDismissesTheChooser) {
  GtkWidget* dialog = open_chooser();
  ASSERT_NE(dialog, nullptr);
  open_location_field(dialog);
  // The first Escape may only put the location field away.
  for (int i = 0; i < 2 && !answer_; ++i) {
    tap(dialog, GDK_KEY_Escape);
    run_main_loop_for(std::chrono::milliseconds(300));
  }
  wait_for_answer();
  EXPECT_EQ(g_criticals, std::vector<std::string>{});
  EXPECT_EQ(answer_, json(nullptr));
}

}  // namespace
