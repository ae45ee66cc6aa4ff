/*
 * Builds the command table once, on first call, from the files, downloads, uploads and credentials
 * registrations in that order; every later call returns that same table.
 */
#include "app/command_table.h"
#include "credentials/commands.h"
#include "downloads/commands.h"
#include "files/commands.h"
#include "uploads/commands.h"

namespace pellux {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    files::register_commands(t);
    downloads::register_commands(t);
    uploads::register_commands(t);
    credentials::register_commands(t);
    return t;
  }();
  return table;
}

}  // namespace pellux
