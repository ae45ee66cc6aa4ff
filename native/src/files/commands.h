/*
 * Declares the file commands and the functions behind them, each working through the platform file
 * system it is given.
 */
#pragma once

#include "core/command.h"

namespace pellux::files {

// get_file_info, read_dir_recursive, open_path.
void register_commands(CommandTable& table);

CommandResult get_file_info(platform::FileSystem& files, const std::string& path);
json read_dir_recursive(platform::FileSystem& files, const std::string& root);
CommandResult open_path(platform::FileSystem& files, const std::string& path);

}  // namespace pellux::files
