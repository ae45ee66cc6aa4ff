#pragma once

#include <string>
#include <string_view>

#include "shell/permissions.h"
#include "util/result.h"

namespace pellux::shell {

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool zoom_hotkeys = false;
};

// The configuration compiled into the executable; read once at start-up.
struct Manifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  bool opener_may_open = false;
  bool fs_require_literal_leading_dot = false;
  PermissionSet permissions;
};

Result<Manifest> parse_manifest(std::string_view text);

// The text of native/manifest/manifest.json, embedded at build time.
std::string_view embedded_manifest_text();

}  // namespace pellux::shell
