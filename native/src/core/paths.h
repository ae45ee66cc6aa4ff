#pragma once

#include <filesystem>

namespace pellux::paths {

// The per-user folders of the application. Each platform has its own
// implementation; on Linux they follow the XDG base directories.

// Where the transfer state and the web view's data live:
// `$XDG_DATA_HOME/<identifier>`, or `~/.local/share/<identifier>`.
std::filesystem::path app_data_dir();

// Where the log file lives: `<app_data_dir>/logs` on Linux. Other systems
// keep logs in a local folder apart from the roaming data.
std::filesystem::path app_log_dir();

}  // namespace pellux::paths
