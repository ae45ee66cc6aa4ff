#pragma once

#include <filesystem>

namespace pellux::paths {

// `$XDG_DATA_HOME/<identifier>`, or `~/.local/share/<identifier>`.
std::filesystem::path app_data_dir();

}  // namespace pellux::paths
