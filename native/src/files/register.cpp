/*
 * Binds three command names to the file functions. Each handler reads the "path" text argument,
 * answers the argument error if reading failed, and runs its function on the app's file system.
 */
#include "core/args.h"
#include "files/commands.h"

namespace pellux::files {

void register_commands(CommandTable& table) {
  table.add("open_path", [](const Call& call) -> CommandResult {
    Args args(call);
    auto path = args.text("path");
    // The argument error is checked only after reading, so a failed path is never passed on.
    if (auto failed = args.error()) return *failed;
    return open_path(call.app.files(), path);
  });
  table.add("get_file_info", [](const Call& call) -> CommandResult {
    Args args(call);
    auto path = args.text("path");
    if (auto failed = args.error()) return *failed;
    return get_file_info(call.app.files(), path);
  });
  table.add("read_dir_recursive", [](const Call& call) -> CommandResult {
    Args args(call);
    auto path = args.text("path");
    if (auto failed = args.error()) return *failed;
    return read_dir_recursive(call.app.files(), path);
  });
}

}  // namespace pellux::files
