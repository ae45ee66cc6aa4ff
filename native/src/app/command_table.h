#pragma once

#include "core/command.h"

namespace pellux {

// The table with every command of the application.
const CommandTable& command_table();

}  // namespace pellux
