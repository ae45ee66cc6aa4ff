#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace pellux::credentials {

// Why the credential store could not do what was asked. The reason is the
// platform's own words and never holds the secret.
struct StoreError {
  // True when there is no credential service to talk to at all (no session
  // bus, no keyring daemon), as opposed to a service that refused.
  bool unavailable = false;
  std::string reason;
};

// The user's protected credential storage, holding one secret of the
// application. Each platform has its own implementation.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Replaces any earlier secret.
  virtual Status<StoreError> store(std::string_view secret) = 0;
  // The secret, or none when nothing is stored.
  virtual Result<std::optional<std::string>, StoreError> load() = 0;
  // Succeeds when nothing was stored.
  virtual Status<StoreError> remove() = 0;
};

// The store of this platform for the session token.
std::unique_ptr<CredentialStore> make_session_token_store();

}  // namespace pellux::credentials
