// The bridge's pure parts: message authentication and parsing, event scripts, and which URIs
// belong to the app.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/gtk/app_scheme.h"
#include "shell/gtk/page_bridge.h"

namespace thumbdeck {
namespace {

// The tests put the secret directly in front of the JSON body, with no separator, so every
// accepted message below is this string followed by its body.
const std::string kSecret(kBridgeSecretLength, 'a');

TEST(BridgeMessage, RefusesAnythingWithoutTheSecret) {
  const std::string call = R"({"cmd":"get_controller_state","args":{}})";
  // Rejected inputs: no secret, a wrong secret of full length, the secret one character short, an
  // empty text, and two short prefixes of the secret.
  for (const std::string& text :
       {call, std::string(kBridgeSecretLength, 'b') + call, kSecret.substr(1) + call, std::string(),
        std::string("a"), kSecret.substr(0, 10)}) {
    auto message = read_bridge_message(text, kSecret);
    ASSERT_FALSE(message.ok()) << text;
    // rfind with position 0 can only match at the start, so this asserts that the error begins
    // with "Refused".
    EXPECT_EQ(message.error().rfind("Refused", 0), 0u) << text;
  }
  // An empty secret (never generated) accepts nothing.
  EXPECT_FALSE(read_bridge_message(call, "").ok());
}

TEST(BridgeMessage, ReadsInvocationsAndSubscriptions) {
  auto invoke = read_bridge_message(
      kSecret + R"({"cmd":"set_active_profile","args":{"profileId":"codex"}})", kSecret);
  ASSERT_TRUE(invoke.ok()) << invoke.error();
  const auto& call = std::get<BridgeInvoke>(*invoke);
  EXPECT_EQ(call.command, "set_active_profile");
  EXPECT_EQ(call.args, Json::parse(R"({"profileId":"codex"})"));

  auto no_args = read_bridge_message(kSecret + R"({"cmd":"dictation_capability"})", kSecret);
  ASSERT_TRUE(no_args.ok());
  // A command without "args" still reads, and its args come back as an empty JSON object rather
  // than null.
  EXPECT_EQ(std::get<BridgeInvoke>(*no_args).args, Json::object());

  auto subscribe = read_bridge_message(kSecret + R"({"subscribe":true})", kSecret);
  ASSERT_TRUE(subscribe.ok());
  EXPECT_TRUE(std::holds_alternative<BridgeSubscribe>(*subscribe));
}

TEST(BridgeMessage, RejectsMalformedBodiesAfterTheSecret) {
  // Each body follows a valid secret, so any failure comes from the body itself: empty, not JSON,
  // an array, a non-string cmd, a missing cmd, subscribe false, or text after the object.
  for (const std::string body : {"", "not json", "[1,2]", R"({"cmd":42})", R"({"args":{}})",
                                 R"({"subscribe":false})", "{\"cmd\":\"x\"} trailing"}) {
    auto message = read_bridge_message(kSecret + body, kSecret);
    ASSERT_FALSE(message.ok()) << body;
    EXPECT_EQ(message.error().rfind("Malformed bridge message", 0), 0u) << body;
  }
}

TEST(BridgeMessage, RefusesNestingBeyondTheLimit) {
  // 60000 opening brackets and 60000 closing ones, wrapped as args; the error must name the
  // 512-level limit rather than some other parse failure.
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  auto message = read_bridge_message(kSecret + R"({"cmd":"x","args":)" + deep + "}", kSecret);
  ASSERT_FALSE(message.ok());
  EXPECT_EQ(message.error().rfind("Malformed bridge message: nesting deeper than 512 levels", 0),
            0u)
      << message.error();
}

TEST(BridgeEvents, DeliveryScriptKeepsOrderAndEscapesPayloads) {
  const std::string script = event_delivery_script(
      {{"dictation:message", Json("{\"type\":\"final\",\"text\":\"</script>'\"}")},
       {"store://change", Json::parse(R"({"resourceId":1,"key":"k","exists":true,"value":2})")}});
  // Events come out as one array of [name, payload] pairs, in the order given. The first payload
  // is a JSON string, so its quotes arrive backslash-escaped inside a string; the second is an
  // object and stays an object.
  EXPECT_EQ(script,
            "window.__THUMBDECK_NATIVE__.__deliver([[\"dictation:message\","
            "\"{\\\"type\\\":\\\"final\\\",\\\"text\\\":\\\"</script>'\\\"}\"],"
            "[\"store://change\",{\"resourceId\":1,\"key\":\"k\",\"exists\":true,\"value\":2}]]);");
}

TEST(BridgeScript, EmbedsSecretAndPlatformAsLiterals) {
  const std::string script = bridge_user_script(kSecret, "linux");
  EXPECT_NE(script.find("const secret = \"" + kSecret + "\";"), std::string::npos);
  EXPECT_NE(script.find("platform: \"linux\","), std::string::npos);
  EXPECT_NE(script.find("window.webkit.messageHandlers.thumbdeck"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);  // every placeholder filled
}

TEST(AppScheme, MapsAppUrisToAssetPaths) {
  // The host must be exactly "app", so "application" fails. An empty path and a query-only URI
  // both map to /index.html, query and fragment are dropped, %20 decodes to a space, and an
  // encoded NUL gives nullopt.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"thumbdeck://app/index.html", "/index.html"},
      {"thumbdeck://app/", "/index.html"},
      {"thumbdeck://app", "/index.html"},
      {"thumbdeck://app/assets/index-3f2a.js?v=1#x", "/assets/index-3f2a.js"},
      {"thumbdeck://app/fonts/Poppins%20Bold.woff2", "/fonts/Poppins Bold.woff2"},
      {"thumbdeck://app?x", "/index.html"},
      {"thumbdeck://application/index.html", std::nullopt},
      {"thumbdeck://other/index.html", std::nullopt},
      {"https://app/index.html", std::nullopt},
      {"file:///index.html", std::nullopt},
      {"thumbdeck://app/%00", std::nullopt},
  };
  for (const auto& [uri, expected] : cases) {
    EXPECT_EQ(app_asset_path(uri), expected) << uri;
  }
}

}  // namespace
}  // namespace thumbdeck
