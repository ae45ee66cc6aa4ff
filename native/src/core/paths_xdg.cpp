#include "core/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/identity.h"

namespace pellux::paths {
namespace {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace

std::filesystem::path app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG base directory rules say relative values are to be ignored.
  std::filesystem::path base =
      (xdg && *xdg && xdg[0] == '/') ? std::filesystem::path(xdg) : home_dir() / ".local" / "share";
  return base / identity::kIdentifier;
}

std::filesystem::path app_log_dir() { return app_data_dir() / "logs"; }

}  // namespace pellux::paths
