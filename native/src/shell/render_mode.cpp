/*
 * Looks for a folder entry whose name starts with renderD. A folder that cannot be opened or
 * listed counts as having none.
 */
#include "shell/render_mode.h"

namespace pellux::shell {

bool has_gpu_render_node(const std::filesystem::path& dri_dir, platform::FileSystem& files) {
  auto folder = files.open_folder(dri_dir);
  if (!folder) return false;
  auto entries = folder.value()->list();
  if (!entries) return false;
  for (const platform::FolderEntry& entry : entries.value()) {
    if (entry.name.starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace pellux::shell
