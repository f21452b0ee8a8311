// Linux credential store.
// Implements: get / set / remove of one secret per account in the Secret Service's default
// collection (the user's login keyring), filed under the attributes service = "thumbdeck" and
// account = the account name, through libsecret's synchronous calls (run off the UI thread).
// Lacks: the Keychain's per-application access list (any program of the same user can read the
// entry once the keyring is unlocked); a locked keyring asks the desktop to prompt, and without
// a desktop prompter the call fails with the service's message.
#include "platform/linux/secret_credential_store.h"

#include <libsecret/secret.h>

#include <string>

namespace thumbdeck {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"app.thumbdeck.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Owns a GError and turns it into the one-line text the page shows. The service's own message
// never holds the secret (libsecret sends it in a separate, encrypted argument).
struct ErrorHolder {
  GError* error = nullptr;
  ErrorHolder() = default;
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  ~ErrorHolder() { g_clear_error(&error); }

  Error to_error() const {
    std::string detail = error && error->message ? error->message : "unknown failure";
    return make_error("The system keyring is unavailable (" + detail + ")");
  }
};

class SecretServiceCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(const std::string& account) override {
    ErrorHolder failure;
    gchar* found =
        secret_password_lookup_sync(credential_schema(), nullptr, &failure.error, "service",
                                    kCredentialService, "account", account.c_str(), nullptr);
    if (failure.error) return failure.to_error();
    if (!found) return std::optional<std::string>{};
    std::optional<std::string> secret{std::string(found)};
    secret_password_free(found);  // wipes the copy before freeing it
    return secret;
  }

  Status set(const std::string& account, const std::string& secret) override {
    ErrorHolder failure;
    const std::string label = std::string("Thumbdeck: ") + account;
    const gboolean stored = secret_password_store_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
        &failure.error, "service", kCredentialService, "account", account.c_str(), nullptr);
    if (failure.error || !stored) return failure.to_error();
    return {};
  }

  Status remove(const std::string& account) override {
    ErrorHolder failure;
    secret_password_clear_sync(credential_schema(), nullptr, &failure.error, "service",
                               kCredentialService, "account", account.c_str(), nullptr);
    if (failure.error) return failure.to_error();
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_credential_store() {
  return std::make_shared<SecretServiceCredentialStore>();
}

}  // namespace thumbdeck
