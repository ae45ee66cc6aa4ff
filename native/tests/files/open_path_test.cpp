/*
 * Checks `open_path` against the desktop on a private session bus started by `GTestDBus`. With a
 * fake file manager owning the file-manager name, the command must send that manager one
 * `ShowItems` call with the file's URI. Names full of shell syntax must arrive as nothing but
 * data. Without a file manager, the command opens the parent folder with its default program. That
 * program is a recording script made the default through private XDG folders. The command fails
 * with the system's error text when the parent is no folder, is missing, or cannot be stat'ed
 * through the file system it is given.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "files/commands.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace pellux::files {
namespace {

// Declares only `ShowItems`, which takes an array of URIs and a startup id. The fake registers
// this one interface.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// A file manager on a private session bus that records what it was asked to show.
class FakeFileManager {
 public:
  // Polls `ready_` for at most 500 × 10 ms = 5 s and returns either way, so callers must check
  // `ready()`.
  explicit FakeFileManager(const char* address) : address_(address) {
    thread_ = std::thread([this] { serve(); });
    for (int i = 0; i < 500 && !ready_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Spins until `serve` has created the loop, because there is nothing to quit before then; then
  // it joins the server thread.
  ~FakeFileManager() {
    while (!loop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_main_loop_quit(loop_);
    thread_.join();
  }
  bool ready() const { return ready_; }
  // Returns a copy under the lock, since `on_call` appends on the server thread.
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user) {
    auto* self = static_cast<FakeFileManager*>(user);
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    // `&s` borrows the startup id from `parameters` without copying it. The `as` array comes back
    // as an iterator that must be freed.
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) {
      std::lock_guard lock(self->mutex_);
      self->shown_.emplace_back(uri);
    }
    g_variant_iter_free(uris);
    // A null value answers with no out arguments, which matches the method's empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void serve() {
    GMainContext* context = g_main_context_new();
    // The connection and the registered object dispatch on this thread's own context, not on the
    // test thread's default one.
    g_main_context_push_thread_default(context);
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // Static so the vtable outlives the registration that points at it.
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(conn, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
    // Claims the file-manager name on the private bus. A null reply means the call itself failed.
    GVariant* reply = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 0u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    // `loop_` is set before `ready_`, so a ready fake always has a loop the destructor can quit.
    loop_ = g_main_loop_new(context, FALSE);
    ready_ = reply != nullptr;
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    g_dbus_node_info_unref(info);
    g_object_unref(conn);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string address_;
  std::thread thread_;
  std::atomic<bool> ready_{false};
  std::atomic<GMainLoop*> loop_{nullptr};
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST(OpenPath, AsksTheFileManagerToSelectTheFile) {
  // `g_test_dbus_up` points the session bus address at this private bus, so `open_path` reaches
  // the fake.
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  {
    // The block ends the manager and the temp folder before the bus is taken down.
    FakeFileManager manager(g_test_dbus_get_bus_address(bus));
    ASSERT_TRUE(manager.ready());
    pellux::testing::TempDir dir;
    // Blanks, quotes and shell syntax stay part of the name and nothing else.
    const auto file = dir.write("my \"clip\"; touch x.mov", "x");
    auto result = open_path(platform::system_files(), file.string());
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, json(nullptr));
    // GLib's own URI for the file. The quotes, blanks and semicolon must reach the manager as one
    // escaped URI.
    gchar* expected = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    EXPECT_EQ(manager.shown(), std::vector<std::string>{expected});
    g_free(expected);
    // No `x` file means the name never ran as a shell command.
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

// Data and configuration folders in which the only program there is, the
// default for folders and files alike, records what it was asked to open.
// Set before GLib first reads them, as it reads them once per process.
void use_recording_opener(const pellux::testing::TempDir& dir) {
  // Appends its first argument, one line per call, to `opened` in the temp folder.
  const auto script =
      dir.write("bin/record", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (dir / "opened").string() + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // `%f` hands the program a local path. The listed types cover folders and the text files the
  // tests write.
  dir.write("data/applications/pellux-test-recorder.desktop",
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                " %f\nMimeType=inode/directory;text/plain;application/octet-stream;\n");
  dir.write(
      "config/mimeapps.list",
      "[Default Applications]\ninode/directory=pellux-test-recorder.desktop\n"
      "text/plain=pellux-test-recorder.desktop\napplication/octet-stream=pellux-test-recorder.desktop\n");
  // Empty system folders keep system-wide programs and defaults out of the choice.
  std::filesystem::create_directories(dir / "system-data");
  std::filesystem::create_directories(dir / "system-config");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (dir / "system-data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (dir / "system-config").c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
}

// With no file manager on the session bus the parent is opened with its
// default program, but only when it is a folder.
TEST(OpenPath, WithoutAFileManagerOnlyAFolderIsOpened) {
  pellux::testing::TempDir dir;
  // The environment is set before anything here makes GLib read it.
  use_recording_opener(dir);
  // The bus is up with no owner of the file-manager name, so the fallback path runs.
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  {
    dir.write("home/evil.txt", "not a folder\n");
    const auto under_file =
        open_path(platform::system_files(), (dir / "home" / "evil.txt" / "clip.mp4").string());
    ASSERT_FALSE(under_file.ok());
    // The parent is a regular file, so the command reports ENOTDIR in the `(os error N)` form.
    EXPECT_EQ(under_file.error().message, "Not a directory (os error 20)");
    const auto under_nothing =
        open_path(platform::system_files(), (dir / "home" / "missing" / "clip.mp4").string());
    ASSERT_FALSE(under_nothing.ok());
    EXPECT_EQ(under_nothing.error().message, "No such file or directory (os error 2)");
    // The folder is looked at through the file system the command is given.
    dir.write("home/locked/clip.mp4", "x");
    pellux::testing::FaultyFileSystem faulty;
    // The folder exists on disk, so a failure here can only come from the given file system's stat
    // of the parent.
    faulty.fail({pellux::testing::FsOp::Stat, EACCES, 0, dir / "home" / "locked"});
    const auto unreadable = open_path(faulty, (dir / "home" / "locked" / "clip.mp4").string());
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().message, "Permission denied (os error 13)");

    dir.write("home/shoot/clip.mp4", "x");
    const auto in_folder =
        open_path(platform::system_files(), (dir / "home" / "shoot" / "clip.mp4").string());
    ASSERT_TRUE(in_folder.ok()) << in_folder.error().message;
    EXPECT_EQ(*in_folder, json(nullptr));
    const auto opened = dir / "opened";
    // The opener runs as its own process. The test polls for its record for up to 1000 × 10 ms =
    // 10 s.
    for (int i = 0; i < 1000 && !std::filesystem::exists(opened); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exactly one line, the parent folder and not the file: the folder was opened once.
    EXPECT_EQ(pellux::testing::read_file(opened), (dir / "home" / "shoot").string() + "\n");
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
}  // namespace pellux::files
