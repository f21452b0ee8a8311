/*
 * Reads, stores and removes the page's AI API key through the system keyring. Every call fails
 * when no keyring exists, and a key is screened before it is stored.
 */
#include "commands/credential_commands.h"

#include "platform/credential_store.h"

namespace thumbdeck {
namespace {

// Keys are short printable texts; anything larger or with control characters is refused
// before it reaches the keyring.
constexpr std::size_t kMaxKeyLength = 512;

// Turns a null keyring into an error, so each command stops early through TD_TRY_ASSIGN.
Result<CredentialStore*> store_of(CredentialStore* keyring) {
  if (keyring == nullptr) return make_error("No system keyring is available on this platform");
  return keyring;
}

bool is_printable_key(const std::string& key) {
  if (key.size() > kMaxKeyLength) return false;
  // Only C0 control characters and DEL are refused; bytes from 0x80 up pass, so UTF-8 text is
  // accepted.
  for (const unsigned char c : key)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

Result<Json> get_ai_api_key(CredentialStore* keyring) {
  TD_TRY_ASSIGN(CredentialStore* const store, store_of(keyring));
  TD_TRY_ASSIGN(const auto found, store->get(kAiApiKeyAccount));
  return found.has_value() ? Json(*found) : Json(nullptr);
}

Result<Json> set_ai_api_key(CredentialStore* keyring, const std::string& key) {
  // Empty is checked first, so clearing follows the delete path and returns its errors.
  if (key.empty()) return delete_ai_api_key(keyring);
  if (!is_printable_key(key)) return make_error("The API key has characters a key cannot have");
  TD_TRY_ASSIGN(CredentialStore* const store, store_of(keyring));
  TD_TRY(store->set(kAiApiKeyAccount, key));
  return Json(nullptr);
}

Result<Json> delete_ai_api_key(CredentialStore* keyring) {
  TD_TRY_ASSIGN(CredentialStore* const store, store_of(keyring));
  TD_TRY(store->remove(kAiApiKeyAccount));
  return Json(nullptr);
}

}  // namespace thumbdeck
