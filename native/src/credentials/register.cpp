/*
 * Registers the two session-token commands, which share one platform credential store and pass
 * their checked arguments to the session-token functions.
 */
#include "core/args.h"
#include "credentials/commands.h"

namespace pellux::credentials {
namespace {

CredentialStore& session_token_store() {
  // Made on first use; function-local static initialisation is thread-safe, so concurrent calls
  // share one store.
  static const std::unique_ptr<CredentialStore> store = make_session_token_store();
  return *store;
}

}  // namespace

void register_commands(CommandTable& table) {
  table.add("store_session_token", [](const Call& call) -> CommandResult {
    Args args(call);
    auto token = args.secret_text("token");
    if (auto failed = args.error()) return *failed;
    return store_session_token(session_token_store(), token);
  });
  table.add("load_session_token",
            [](const Call&) -> CommandResult { return load_session_token(session_token_store()); });
}

}  // namespace pellux::credentials
