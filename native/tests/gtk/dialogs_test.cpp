// The file chooser in a real GTK main loop, picked by name from the keyboard:
// the keys come as fast as a person types, before the chooser has drawn what
// the one before put up, and GTK reports nothing amiss. It opens in a real
// folder and fits on a small screen.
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
  event->key.is_modifier = keyval == GDK_KEY_Control_L || keyval == GDK_KEY_Alt_L;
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

  // Opens the chooser (as the page's Upload Files does, unless told) and
  // waits until it is up.
  GtkWidget* open_chooser(OpenDialogOptions options = upload_files(), GtkWindow* parent = nullptr) {
    pellux::shell::gtk::show_open_dialog(parent, options,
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

  static OpenDialogOptions upload_files() {
    OpenDialogOptions options;
    options.multiple = true;
    return options;
  }

  // The chooser on its recently used files (Alt+R), as a user may pick
  // them: there the location field is put up unrealized.
  GtkWidget* open_chooser_on_recent() {
    GtkWidget* dialog = open_chooser();
    if (!dialog) return nullptr;
    send_key(dialog, GDK_KEY_PRESS, GDK_KEY_Alt_L, static_cast<GdkModifierType>(0));
    tap(dialog, GDK_KEY_r, GDK_MOD1_MASK);
    send_key(dialog, GDK_KEY_RELEASE, GDK_KEY_Alt_L, GDK_MOD1_MASK);
    run_main_loop_for(std::chrono::milliseconds(500));
    return dialog;
  }

  void wait_for_answer() {
    run_main_loop_until([&] { return answer_.has_value(); }, std::chrono::seconds(30));
  }

  // With the location field open, `path` typed and Return: the chooser
  // answers that file, and GTK reported nothing on the way.
  void expect_typed_path_taken(GtkWidget* dialog, const std::string& path) {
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

  std::vector<std::pair<const char*, guint>> handlers_;
  std::filesystem::path folder_;
  std::optional<json> answer_;
};

TEST_F(FileChooserKeys, APathTypedStraightAfterCtrlLIsTakenWhole) {
  GtkWidget* dialog = open_chooser_on_recent();
  ASSERT_NE(dialog, nullptr);
  const std::string path = (folder_ / "take-1.mp4").string();
  open_location_field(dialog);
  expect_typed_path_taken(dialog, path);
}

TEST_F(FileChooserKeys, CtrlLThenEscapeDismissesTheChooser) {
  GtkWidget* dialog = open_chooser_on_recent();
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

// Ctrl+L and at once Ctrl+A, with the Ctrl held: the next key the field
// sees goes down before any comes up.
TEST_F(FileChooserKeys, CtrlLThenCtrlAWithTheCtrlHeldTakesAPathTypedAfter) {
  GtkWidget* dialog = open_chooser_on_recent();
  ASSERT_NE(dialog, nullptr);
  const std::string path = (folder_ / "take-1.mp4").string();
  send_key(dialog, GDK_KEY_PRESS, GDK_KEY_Control_L, static_cast<GdkModifierType>(0));
  send_key(dialog, GDK_KEY_PRESS, GDK_KEY_l, GDK_CONTROL_MASK);
  send_key(dialog, GDK_KEY_PRESS, GDK_KEY_a, GDK_CONTROL_MASK);
  send_key(dialog, GDK_KEY_RELEASE, GDK_KEY_l, GDK_CONTROL_MASK);
  send_key(dialog, GDK_KEY_RELEASE, GDK_KEY_a, GDK_CONTROL_MASK);
  send_key(dialog, GDK_KEY_RELEASE, GDK_KEY_Control_L, GDK_CONTROL_MASK);
  expect_typed_path_taken(dialog, path);
}

// A folder chooser opens in a real folder, so its Select takes that folder
// at once: on the recently used files it would stay off.
TEST_F(FileChooserKeys, AFolderChooserOpensInTheHomeFolderAndReturnSelectsIt) {
  OpenDialogOptions options;
  options.directory = true;
  GtkWidget* dialog = open_chooser(options);
  ASSERT_NE(dialog, nullptr);
  tap(dialog, GDK_KEY_Return);
  wait_for_answer();
  EXPECT_EQ(answer_, json(g_get_home_dir()));
}

// The window at its smallest on a screen of 900 x 600 (the test's display):
// each chooser, with its buttons, lies on the screen.
TEST_F(FileChooserKeys, AChooserOverTheSmallestWindowFitsOnASmallScreen) {
  GdkRectangle screen{0, 0, 0, 0};
  gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  gtk_widget_show_all(window);
  run_main_loop_until([&] { return gtk_widget_get_mapped(window); }, std::chrono::seconds(30));
  for (const bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "folder chooser" : "file chooser");
    OpenDialogOptions options = upload_files();
    options.directory = directory;
    GtkWidget* dialog = open_chooser(options, GTK_WINDOW(window));
    ASSERT_NE(dialog, nullptr);
    for (const int response : {GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL}) {
      GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
      ASSERT_NE(button, nullptr);
      GtkAllocation allocation;
      gtk_widget_get_allocation(button, &allocation);
      int x = 0;
      int y = 0;
      gdk_window_get_origin(gtk_widget_get_window(button), &x, &y);
      x += allocation.x;
      y += allocation.y;
      EXPECT_GE(x, screen.x);
      EXPECT_GE(y, screen.y);
      EXPECT_LE(x + allocation.width, screen.x + screen.width) << "button " << response;
      EXPECT_LE(y + allocation.height, screen.y + screen.height) << "button " << response;
    }
    GdkRectangle frame;
    gdk_window_get_frame_extents(gtk_widget_get_window(dialog), &frame);
    EXPECT_LE(frame.width, screen.width);
    EXPECT_LE(frame.height, screen.height);
    tap(dialog, GDK_KEY_Escape);
    wait_for_answer();
    answer_.reset();
  }
  gtk_widget_destroy(window);
}

}  // namespace
