// Strict JSON reading and the canonical writing style.
#include "formats/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/utf8.h"

namespace thumbdeck {
namespace {

TEST(StrictJson, RefusesCommentsTrailingCommasNulBytesAndDeepNesting) {
  using namespace std::string_literals;
  for (const std::string& text : std::vector<std::string>{
           "{\"a\": 1,}", "// c\n{}", "{} x", "", " ", "[1,]",
           std::string(600, '[') + std::string(600, ']'), "{\"a\":1}\0x"s,
           "{\"bindings\":[]}\0garbage"s, "{}\0"s, "[\"a\0b\"]"s, "[\"a\\\0\"]"s}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_strict_json(text).ok());
    EXPECT_FALSE(check_strict_json(text).ok());
  }
  EXPECT_EQ(parse_strict_json("{} x").error(),
            "parse error at line 1, column 4: syntax error while parsing value - invalid "
            "literal; last read: '{} x'; expected end of input");
  EXPECT_EQ(check_strict_json("{} x").error(), parse_strict_json("{} x").error());
  EXPECT_EQ(parse_strict_json("{\"a\":1}\0x"s).error(), "unexpected NUL byte at byte 7");
}

TEST(StrictJson, WritesSortedTwoSpaceTextWithoutFinalLineBreak) {
  const auto value =
      parse_strict_json("{\"b\": [1, {\"y\": null, \"x\": 2.50}], \"a\": {}, \"B\": []}");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*write_canonical_json(*value),
            "{\n  \"B\": [],\n  \"a\": {},\n  \"b\": [\n    1,\n    {\n      \"x\": 2.5,\n      "
            "\"y\": null\n    }\n  ]\n}");
}

TEST(Utf8, FindsTheFirstMalformedSequence) {
  EXPECT_FALSE(find_utf8_error("plain \xC3\xA9 \xF0\x9F\x98\x80 text").has_value());
  const struct {
    std::string bytes;
    std::size_t offset;
  } cases[] = {{"ab\xFF", 2},           {"\xC0\xAF", 0},
               {"x\xED\xA0\x80", 1},    {"\xF4\x90\x80\x80", 0},
               {"12345678\xE2\x82", 8}, {std::string(20, 'a') + "\x80", 20}};
  for (const auto& c : cases) {
    const auto error = find_utf8_error(c.bytes);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("at offset " + std::to_string(c.offset)), std::string::npos) << *error;
  }
}

}  // namespace
}  // namespace thumbdeck
