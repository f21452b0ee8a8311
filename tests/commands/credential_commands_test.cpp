// The API key commands over the credential store seam: round trip, removal, refusal of
// malformed keys, and a missing or unusable keyring reported as one line of text.
#include "commands/credential_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/fake/fake_credential_store.h"
#include "platform/platform.h"

namespace thumbdeck {
namespace {

struct Fixture {
  std::shared_ptr<fake::FakeCredentialStore> store = std::make_shared<fake::FakeCredentialStore>();
  PlatformServices platform;
  CredentialStore* keyring = nullptr;
  Fixture() {
    platform.credentials = store;
    keyring = platform.credentials.get();
  }
};

const std::string kKey = "AIzaSyA-test_key_0123456789abcdefghijk";

TEST(CredentialCommands, StoresReadsAndRemovesTheKey) {
  Fixture f;
  ASSERT_EQ(get_ai_api_key(f.keyring).value(), Json(nullptr));
  ASSERT_TRUE(set_ai_api_key(f.keyring, kKey).ok());
  EXPECT_EQ(f.store->entries.at(kAiApiKeyAccount), kKey);
  EXPECT_EQ(get_ai_api_key(f.keyring).value(), Json(kKey));
  ASSERT_TRUE(set_ai_api_key(f.keyring, "").ok());  // an empty key removes the entry
  EXPECT_TRUE(f.store->entries.empty());
  ASSERT_TRUE(set_ai_api_key(f.keyring, kKey).ok());
  ASSERT_TRUE(delete_ai_api_key(f.keyring).ok());
  EXPECT_EQ(get_ai_api_key(f.keyring).value(), Json(nullptr));
  EXPECT_TRUE(delete_ai_api_key(f.keyring).ok());  // removing twice is fine
}

TEST(CredentialCommands, RefusesKeysNoProviderIssues) {
  Fixture f;
  for (const std::string& bad : {std::string("AIza\nrest"), std::string("a\0b", 3),
                                 std::string(513, 'a'), std::string("key\x7f")}) {
    const auto reply = set_ai_api_key(f.keyring, bad);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().find(bad), std::string::npos);  // the refusal does not echo it
  }
  EXPECT_TRUE(f.store->entries.empty());
}

TEST(CredentialCommands, UnusableKeyringIsOneLineOfText) {
  Fixture f;
  f.store->unavailable = true;
  for (const auto& reply :
       {get_ai_api_key(f.keyring), set_ai_api_key(f.keyring, kKey), delete_ai_api_key(f.keyring)}) {
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), fake::FakeCredentialStore::kUnavailable);
  }
  Fixture none;
  none.keyring = nullptr;
  const auto reply = get_ai_api_key(none.keyring);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace thumbdeck
