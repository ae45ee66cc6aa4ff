// The session token in the Secret Service (GNOME Keyring, KWallet and the
// like) through libsecret.

#include <libsecret/secret.h>

#include "core/identity.h"
#include "credentials/credential_store.h"

namespace pellux::credentials {
namespace {

constexpr const char* kApplicationAttribute = "application";

// One item per application, found by the application identifier.
const SecretSchema* schema() {
  static const SecretSchema value = {identity::kIdentifier,
                                     SECRET_SCHEMA_NONE,
                                     {{kApplicationAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
                                     0,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
  return &value;
}

// No bus to connect to, or nothing on it that owns the service name.
bool means_no_service(const GError* error) {
  if (error->domain == G_IO_ERROR) return true;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

// Takes the error over; libsecret's texts name the failing call, not the secret.
StoreError take_error(GError* error) {
  if (!error) return StoreError{false, "the secret service gave no reason"};
  g_dbus_error_strip_remote_error(error);
  StoreError out{means_no_service(error), error->message ? error->message : "unknown error"};
  g_error_free(error);
  return out;
}

class SecretServiceStore final : public CredentialStore {
 public:
  Status<StoreError> store(std::string_view secret) override {
    const std::string text(secret);
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, identity::kProductName, text.c_str(),
                                   nullptr, &error, kApplicationAttribute, identity::kIdentifier, nullptr);
    if (!stored) return take_error(error);
    return ok_unit;
  }

  Result<std::optional<std::string>, StoreError> load() override {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, kApplicationAttribute,
                                               identity::kIdentifier, nullptr);
    if (error) return take_error(error);
    if (!found) return std::optional<std::string>();
    std::optional<std::string> secret(found);
    // Wipes the copy libsecret handed over.
    secret_password_free(found);
    return secret;
  }

  Status<StoreError> remove() override {
    GError* error = nullptr;
    // Answers false without an error when there was nothing to remove.
    secret_password_clear_sync(schema(), nullptr, &error, kApplicationAttribute, identity::kIdentifier,
                               nullptr);
    if (error) return take_error(error);
    return ok_unit;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_session_token_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace pellux::credentials
