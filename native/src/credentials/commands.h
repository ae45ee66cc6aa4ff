#pragma once

#include "core/command.h"
#include "credentials/credential_store.h"

namespace pellux::credentials {

// store_session_token, load_session_token.
void register_commands(CommandTable& table);

// An empty token removes the stored one.
CommandResult store_session_token(CredentialStore& store, const std::string& token);
// The stored token as text, or null.
CommandResult load_session_token(CredentialStore& store);

}  // namespace pellux::credentials
