#include "commands/credential_commands.h"

#include "commands/app_state.h"
#include "platform/platform.h"

namespace thumbdeck {
namespace {

// Keys are short printable texts; anything larger or with control characters is refused
// before it reaches the keyring.
constexpr std::size_t kMaxKeyLength = 512;

Result<CredentialStore*> store_of(AppState& state) {
  if (!state.platform || !state.platform->credentials)
    return make_error("No system keyring is available on this platform");
  return state.platform->credentials.get();
}

bool is_printable_key(const std::string& key) {
  if (key.size() > kMaxKeyLength) return false;
  for (const unsigned char c : key)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

Result<Json> get_ai_api_key(AppState& state) {
  auto store = store_of(state);
  if (!store) return make_error(store.error());
  auto found = (*store)->get(kAiApiKeyAccount);
  if (!found) return make_error(found.error());
  return found->has_value() ? Json(**found) : Json(nullptr);
}

Result<Json> set_ai_api_key(AppState& state, const std::string& key) {
  if (key.empty()) return delete_ai_api_key(state);
  if (!is_printable_key(key)) return make_error("The API key has characters a key cannot have");
  auto store = store_of(state);
  if (!store) return make_error(store.error());
  const Status stored = (*store)->set(kAiApiKeyAccount, key);
  if (!stored) return make_error(stored.error());
  return Json(nullptr);
}

Result<Json> delete_ai_api_key(AppState& state) {
  auto store = store_of(state);
  if (!store) return make_error(store.error());
  const Status removed = (*store)->remove(kAiApiKeyAccount);
  if (!removed) return make_error(removed.error());
  return Json(nullptr);
}

}  // namespace thumbdeck
