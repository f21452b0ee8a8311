// Outside JSON under one nesting limit.
#include "formats/json_input.h"

#include <gtest/gtest.h>

#include <string>

namespace thumbdeck {
namespace {

std::string nested(int depth, const std::string& inner = "") {
  return std::string(static_cast<std::size_t>(depth), '[') + inner +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(OutsideJson, NestingUpToTheLimitParsesAndBeyondIsRefused) {
  EXPECT_EQ(max_json_depth(), 512);
  struct Case {
    const char* label;
    std::string text;
    const char* error;  // nullptr: parses
  };
  const Case cases[] = {
      {"at the limit", nested(512), nullptr},
      {"one deeper", nested(513), "nesting deeper than 512 levels at byte 512"},
      {"far deeper", "{\"cmd\":\"x\",\"args\":" + nested(60000) + "}", "nesting deeper than 512"},
      {"brackets in strings do not count", "[\"" + std::string(1000, '[') + "\"]", nullptr},
      {"keys keep their order", R"({"b":1,"a":2})", nullptr},
      {"trailing garbage", R"({"a":1} x)", "syntax error"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_outside_json(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(parsed.ok()) << c.label << ": " << (parsed.ok() ? "" : parsed.error());
    } else {
      ASSERT_FALSE(parsed.ok()) << c.label;
      EXPECT_NE(parsed.error().find(c.error), std::string::npos)
          << c.label << ": " << parsed.error();
    }
  }
  EXPECT_EQ(parse_outside_json(R"({"b":1,"a":2})")->begin().key(), "b");
}

TEST(OutsideJson, DepthOfAValueWithoutRecursion) {
  const std::pair<std::string, int> cases[] = {
      {"1", 0}, {"[]", 1}, {"{\"a\":[1,{\"b\":[]}]}", 4}, {nested(512), 512}, {"[[],[[]],[]]", 3}};
  for (const auto& [text, depth] : cases) {
    const Json value = Json::parse(text);
    EXPECT_TRUE(json_depth_at_most(value, depth)) << text;
    EXPECT_FALSE(depth > 0 && json_depth_at_most(value, depth - 1)) << text;
  }
}

}  // namespace
}  // namespace thumbdeck
