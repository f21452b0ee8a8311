// The shared rules: the reply record, random secrets and their comparison, and which
// addresses go to the system handler.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/external_address.h"
#include "common/reply.h"
#include "common/result.h"
#include "common/secret.h"

namespace thumbdeck {
namespace {

// Checks the shared reply and error helpers. reply_record turns a Reply into its exact JSON text,
// and Result and Status carry either a value or an error text with an optional code. TD_TRY and
// TD_TRY_ASSIGN relay failures, random_hex_secret and secret_matches make and compare secrets, and
// is_external_address picks the addresses that go to the system handler. Every test compares exact
// output, so a change in key order or escaping fails here.
TEST(ReplyRecord, RecordsCarryValueOrErrorText) {
  EXPECT_EQ(reply_record(Reply::success(Json::parse(R"({"a":[1,null]})"))),
            R"({"ok":true,"value":{"a":[1,null]}})");
  // A null value still writes the "value" key as null rather than leaving the key out.
  EXPECT_EQ(reply_record(Reply::success(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_record(Reply::failure("Unknown profile id: \"x\"")),
            R"({"ok":false,"error":"Unknown profile id: \"x\""})");
  // Invalid UTF-8 from a command never breaks the reply.
  EXPECT_EQ(reply_record(Reply::success(Json(std::string("ok \xff")))),
            "{\"ok\":true,\"value\":\"ok \xef\xbf\xbd\"}");
}

// A code follows the text only when the failure has one; every other record keeps its bytes.
TEST(ReplyRecord, ACodeFollowsTheErrorText) {
  EXPECT_EQ(
      reply_record(Reply::failure("Binding conflicts prevent installation: f13", "conflict")),
      R"({"ok":false,"error":"Binding conflicts prevent installation: f13","code":"conflict"})");
  // An empty code counts as no code, so the "code" key is left out entirely.
  EXPECT_EQ(reply_record(Reply::failure("plain", "")), R"({"ok":false,"error":"plain"})");
}

// TD_TRY and TD_TRY_ASSIGN pass a failure up whole (text and code) and stop the steps after it.
Result<int> parse_digit(char c) {
  // Only this failure carries a code; check_small's has none, so the relay test can tell a code
  // passed up from one added on the way.
  if (c < '0' || c > '9') return make_error(std::string("not a digit: ") + c, "not_a_digit");
  return c - '0';
}
Status check_small(int n) {
  if (n > 5) return make_error("too large");
  return {};
}
// steps shows how far the body got: 0 if parsing failed, 1 if the size check failed, 2 on success.
// For example, '9' parses to 9, steps becomes 1, then check_small fails and the function returns
// before the second increment.
Result<int> doubled_small_digit(char c, int& steps) {
  TD_TRY_ASSIGN(const int n, parse_digit(c));
  ++steps;
  TD_TRY(check_small(n));
  ++steps;
  return n * 2;
}

TEST(ResultRelay, PassesTheFailureUpWithItsCode) {
  struct Case {
    char input;
    bool ok;
    std::string text;  // the value as text, or the error
    std::string code;
    int steps;
  };
  const Case cases[] = {
      {'3', true, "6", "", 2},
      {'x', false, "not a digit: x", "not_a_digit", 0},
      {'9', false, "too large", "", 1},
  };
  for (const Case& c : cases) {
    int steps = 0;
    const Result<int> got = doubled_small_digit(c.input, steps);
    EXPECT_EQ(got.ok(), c.ok) << c.input;
    // One text field is checked for both outcomes: the doubled value as decimal text on success,
    // the error text otherwise.
    EXPECT_EQ(got.ok() ? std::to_string(*got) : got.error(), c.text) << c.input;
    if (!got.ok()) {
      EXPECT_EQ(got.error_code(), c.code) << c.input;
    }
    EXPECT_EQ(steps, c.steps) << c.input;
  }
}

TEST(Secret, IsFreshLowerCaseHexOfTheAskedLength) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto secret = random_hex_secret(32);
    ASSERT_TRUE(secret.ok()) << secret.error();
    // 32 random bytes at two hex digits each give 64 characters.
    EXPECT_EQ(secret->size(), 64u);
    EXPECT_EQ(secret->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*secret);
  }
  // Eight distinct results from eight calls; any repeat would shrink the set.
  EXPECT_EQ(seen.size(), 8u);
  // More than one getentropy call's worth.
  EXPECT_EQ(random_hex_secret(300)->size(), 600u);
}

TEST(Secret, AFailingRandomSourceIsAnErrorAfterOneTry) {
  int calls = 0;
  // The second argument takes the place of the system random source, so the test can force a
  // failure and count how often it is asked.
  auto secret = random_hex_secret(32, [&](void*, std::size_t) -> Status {
    ++calls;
    return make_error("Could not read the system's random source: no entropy");
  });
  ASSERT_FALSE(secret.ok());
  EXPECT_EQ(secret.error(), "Could not read the system's random source: no entropy");
  // A single call shows that a failing source is not retried.
  EXPECT_EQ(calls, 1);
}

TEST(Secret, MatchesOnlyTheWholeSecret) {
  struct Case {
    const char* presented;
    const char* expected;
    bool matches;
  };
  // Prefixes, longer texts and changed case all fail, and an empty expected secret never matches,
  // not even an empty presented one.
  const Case cases[] = {
      {"abc", "abc", true},  {"abd", "abc", false},  {"xbc", "abc", false},
      {"ab", "abc", false},  {"abcd", "abc", false}, {"", "abc", false},
      {"ABC", "abc", false}, {"", "", false},        {"abc", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(secret_matches(c.presented, c.expected), c.matches)
        << c.presented << " vs " << c.expected;
  }
  // Bytes after a NUL count.
  EXPECT_FALSE(secret_matches(std::string("ab\0x", 4), std::string("ab\0y", 4)));
}

TEST(ExternalAddress, OnlyWebMailAndPhone) {
  // Only the lower-case schemes https, http, mailto and tel pass, and only at the very start. A
  // leading space, an upper-case scheme or a bare "https:" is refused.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/docs", true},
      {"http://example.org", true},
      {"mailto:help@example.org", true},
      {"tel:+15551234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.org", false},
      {"thumbdeck://app/index.html", false},
      {"ftp://example.org", false},
      {"  https://example.org", false},
      {"", false},
      {"https:", false},
  };
  for (const auto& [address, allowed] : cases) {
    EXPECT_EQ(is_external_address(address), allowed) << address;
  }
}

}  // namespace
}  // namespace thumbdeck
