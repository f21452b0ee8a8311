// The page's access to the AI provider's API key in the system credential store. The key
// crosses only the bridge; it is never logged, nor written to the settings file.
#pragma once

#include "common/json.h"
#include "common/result.h"

namespace thumbdeck {

class CredentialStore;

// The one account the page keeps a secret for.
inline constexpr const char* kAiApiKeyAccount = "ai-api-key";

// Each takes the system keyring; null where there is none, which fails every call.
// The stored key, or null when there is none.
Result<Json> get_ai_api_key(CredentialStore* keyring);
// Stores `key`; an empty key removes the entry.
Result<Json> set_ai_api_key(CredentialStore* keyring, const std::string& key);
Result<Json> delete_ai_api_key(CredentialStore* keyring);

}  // namespace thumbdeck
