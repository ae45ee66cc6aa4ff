#include <gio/gio.h>

#include <cerrno>
#include <memory>

#include "files/reveal.h"

namespace pellux::files {
namespace {

constexpr int kCallTimeoutMs = 5000;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

std::string take_message(GError* error) {
  ErrorPtr owned(error);
  return owned ? owned->message : "unknown error";
}

// The file manager's standard interface on the session bus: it opens the
// file's folder with the file selected. Nothing here goes through a shell, so
// no path can change what runs.
bool show_in_file_manager(const char* uri, std::string& failure) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    failure = take_message(error);
    return false;
  }
  const char* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
      nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    failure = take_message(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

// Without a file manager service: open the folder with its default handler.
// Only ever a folder: for a path under a file, the file's own default program
// would open the file.
bool open_parent_folder(platform::FileSystem& files, const std::string& absolute, std::string& failure) {
  gchar* folder = g_path_get_dirname(absolute.c_str());
  const auto info = files.stat(folder);
  if (!info || info->type != platform::FileType::Folder) {
    failure = info ? platform::FsError{ENOTDIR}.text() : info.error().text();
    g_free(folder);
    return false;
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(folder, nullptr, &error);
  g_free(folder);
  if (!uri) {
    failure = take_message(error);
    return false;
  }
  const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!launched) {
    failure = take_message(error);
    return false;
  }
  return true;
}

}  // namespace

Status<> reveal_in_file_manager(platform::FileSystem& files, const std::string& path) {
  gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
  const std::string absolute_path = absolute;
  g_free(absolute);

  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(absolute_path.c_str(), nullptr, &error);
  if (!uri) return make_error(take_message(error));
  std::string failure;
  const bool shown = show_in_file_manager(uri, failure);
  g_free(uri);
  if (shown) return ok_unit;
  if (open_parent_folder(files, absolute_path, failure)) return ok_unit;
  return make_error(failure);
}

}  // namespace pellux::files
