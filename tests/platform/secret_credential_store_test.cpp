// The Linux credential store against a real Secret Service. Run through
// with_private_keyring.sh, which starts gnome-keyring in a private D-Bus session with a
// throw-away HOME; the NoService case runs with no session bus at all.
#include "platform/linux/secret_credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/credential_commands.h"
#include "platform/platform.h"

namespace thumbdeck {
namespace {

const std::string kKey = "AIzaSyD-roundtrip_0123456789abcdefghij";

// Whether any file under `root` holds `needle` in the clear.
bool appears_under(const std::filesystem::path& root, const std::string& needle) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(SecretServiceStore, RoundTripThroughTheCommands) {
  PlatformServices platform;
  platform.credentials = make_secret_service_credential_store();
  CredentialStore* const state = platform.credentials.get();

  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(delete_ai_api_key(state).ok());
  const auto empty = get_ai_api_key(state);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty.value(), Json(nullptr));

  const auto stored = set_ai_api_key(state, kKey);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(get_ai_api_key(state).value(), Json(kKey));

  // A second store replaces the entry rather than adding one beside it.
  const std::string replacement = kKey.substr(0, kKey.size() - 1) + "Z";
  ASSERT_TRUE(set_ai_api_key(state, replacement).ok());
  EXPECT_EQ(get_ai_api_key(state).value(), Json(replacement));

  // A fresh store object (as after a restart) reads what the keyring kept.
  const auto reopened = make_secret_service_credential_store()->get(kAiApiKeyAccount);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(reopened.value(), std::optional<std::string>(replacement));
  const std::string output =
      testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
  EXPECT_EQ(output.find(kKey.substr(4)), std::string::npos);
  EXPECT_EQ(output.find(replacement.substr(4)), std::string::npos);

  // Nothing under the throw-away HOME (keyring files included) holds the key in the clear.
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_FALSE(appears_under(home, replacement.substr(4)));

  ASSERT_TRUE(delete_ai_api_key(state).ok());
  EXPECT_EQ(get_ai_api_key(state).value(), Json(nullptr));
}

TEST(SecretServiceStoreNoService, SaysWhyInOneLine) {
  const auto store = make_secret_service_credential_store();
  const auto found = store->get(kAiApiKeyAccount);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().rfind("The system keyring is unavailable", 0), 0u) << found.error();
  EXPECT_EQ(found.error().find('\n'), std::string::npos);
  EXPECT_FALSE(store->set(kAiApiKeyAccount, kKey).ok());
}

}  // namespace
}  // namespace thumbdeck
