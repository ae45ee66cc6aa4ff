#include "credentials/commands.h"

namespace pellux::credentials {
namespace {

// Error texts carry the store's reason only: the token never reaches them.
Error store_failure(const StoreError& error) {
  if (error.unavailable) {
    return make_error("Cannot store the session token: no secret service is available (" + error.reason +
                      ")");
  }
  return make_error("Cannot store the session token: " + error.reason);
}

}  // namespace

CommandResult store_session_token(CredentialStore& store, const std::string& token) {
  const auto done = token.empty() ? store.remove() : store.store(token);
  if (!done) return store_failure(done.error());
  return json(nullptr);
}

CommandResult load_session_token(CredentialStore& store) {
  auto loaded = store.load();
  if (!loaded) {
    // Without a secret service there is simply no stored token; the user signs in.
    if (loaded.error().unavailable) return json(nullptr);
    return make_error("Cannot load the session token: " + loaded.error().reason);
  }
  if (!loaded.value()) return json(nullptr);
  return json(std::move(*loaded.value()));
}

}  // namespace pellux::credentials
