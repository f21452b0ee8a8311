// The system's credential store: one secret per account name, kept by the operating system's
// keyring (the Secret Service on Linux, the Keychain on macOS) under this application's own
// service name. Secrets never pass through logs or settings files on their way.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace thumbdeck {

// The service every entry of this application is filed under.
inline constexpr const char* kCredentialService = "thumbdeck";

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret stored for `account`, none when there is no entry, or why the store is unusable.
  virtual Result<std::optional<std::string>> get(const std::string& account) = 0;
  // Creates or replaces the entry for `account`.
  virtual Status set(const std::string& account, const std::string& secret) = 0;
  // Removes the entry for `account`; removing a missing entry succeeds.
  virtual Status remove(const std::string& account) = 0;
};

}  // namespace thumbdeck
