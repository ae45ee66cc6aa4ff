/*
 * Shows a path in the system file manager, answering null on success or the reveal's error.
 */
#include "files/commands.h"
#include "files/reveal.h"

namespace pellux::files {

CommandResult open_path(platform::FileSystem& files, const std::string& path) {
  if (auto shown = reveal_in_file_manager(files, path); !shown) return shown.error();
  return json(nullptr);
}

}  // namespace pellux::files
