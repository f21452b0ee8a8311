// An in-memory credential store for tests; `unavailable` makes every call fail as a missing
// keyring does.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.h"

namespace thumbdeck::fake {

// Holds entries in a map behind one mutex, so each call is atomic across threads; tests may also
// seed `entries` and flip `unavailable` directly, outside that lock.
class FakeCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(const std::string& account) override {
    std::lock_guard lock(mutex_);
    if (unavailable) return make_error(kUnavailable);
    const auto it = entries.find(account);
    // A missing account is success with an empty optional, not an error.
    if (it == entries.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  Status set(const std::string& account, const std::string& secret) override {
    std::lock_guard lock(mutex_);
    if (unavailable) return make_error(kUnavailable);
    entries[account] = secret;
    return {};
  }
  Status remove(const std::string& account) override {
    std::lock_guard lock(mutex_);
    if (unavailable) return make_error(kUnavailable);
    // Erasing an absent key is a no-op, so removing twice succeeds.
    entries.erase(account);
    return {};
  }

  static constexpr const char* kUnavailable = "The system keyring is unavailable (test)";
  bool unavailable = false;
  std::map<std::string, std::string> entries;

 private:
  std::mutex mutex_;
};

}  // namespace thumbdeck::fake
