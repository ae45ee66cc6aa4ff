#pragma once

#include <filesystem>

#include "platform/file_system.h"

namespace pellux::shell {

// True when the folder of direct-rendering devices holds a render node, that
// is, when a GPU can draw for the web view.
bool has_gpu_render_node(const std::filesystem::path& dri_dir,
                         platform::FileSystem& files = platform::system_files());

}  // namespace pellux::shell
