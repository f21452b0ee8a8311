// The JSON-with-comments editor: lossless round trip, the accepted dialect, errors, plain values,
// and the two array edits on the layouts that trip up comment-preserving editors.
#include "formats/jsonc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace thumbdeck {
namespace {

using nlohmann::json;

JsoncDocument parse_ok(const std::string& text) {
  auto document = JsoncDocument::parse(text);
  EXPECT_TRUE(document.ok()) << document.error();
  return std::move(*document);
}

TEST(JsoncRoundTrip, EveryAcceptedFormRendersBackByteForByte) {
  const std::vector<std::string> inputs = {
      "",
      "   \n\t",
      "// only a comment\n",
      "/* block */",
      "[]",
      "[ ]",
      "[1,2,3]",
      "[1 2 3]",      // missing commas
      "[1, 2, 3, ]",  // trailing comma
      "{a: 1, 'b': 'two', \"c\": [+1, -0x1F, 0XaB, 1.5e-3, -0]}",
      "{'it\\'s': \"say \\\"hi\\\" \\u00e9 \\ud83d\\ude00\"}",
      "\xEF\xBB\xBF[ // byte order mark first\n]",
      "[\r\n  1, // crlf\r\n  2\r\n]\r\n",
      "[\n\t{\"key\": \"x\"}\t,\n]",
      "/*a*/[/*b*/{/*c*/\"k\"/*d*/:/*e*/1/*f*/,/*g*/}/*h*/,/*i*/]/*j*/",
      "{\"a\": {\"b\": {\"c\": [[], {}, null, true, false]}}}",
      "[\"\xE6\x97\xA5\xE6\x9C\xAC\"]",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(parse_ok(input).render(), input);
  }
}

TEST(JsoncParse, RefusesTextOutsideTheDialect) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"[1,,2]", "unexpected ','; expected a value at line 1, column 4"},
      {"[,]", "unexpected ','; expected a value at line 1, column 2"},
      {"[1", "unterminated array; expected ',' or ']' at line 1, column 1"},
      {"{\"a\" 1}",
       "unexpected character '1'; expected ':' after the member name at line 1, "
       "column 6"},
      {"{1: 2}", "unexpected character '1'; expected a member name at line 1, column 2"},
      {"[\"a\\q\"]", "invalid escape in string at line 1, column 4"},
      {"[\"a\nb\"]", "control character in string at line 1, column 4"},
      {"[01]", "invalid number at line 1, column 2"},
      {"[1.]", "invalid number at line 1, column 2"},
      {"[.5]", "unexpected character '.'; expected a value at line 1, column 2"},
      {"[0x]", "invalid hexadecimal number at line 1, column 2"},
      {"[12abc]", "invalid number at line 1, column 2"},
      {"[Infinity]", "unexpected word 'Infinity'; expected a value at line 1, column 2"},
      {"[1] [2]", "unexpected character '[' after the value at line 1, column 5"},
      {"[1] /* open", "unterminated block comment at line 1, column 5"},
      {"[\n  1 /", "unexpected character '/'; expected a value at line 2, column 5"},
      {"[\"open", "unterminated string at line 1, column 2"},
      {std::string(600, '['), "nesting deeper than 512 levels at line 1, column 513"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto document = JsoncDocument::parse(c.text);
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error(), c.message);
  }
}

TEST(JsoncRead, GivesPlainValues) {
  const struct {
    std::string text;
    json value;
  } cases[] = {
      {"{key: 'f13', \"command\": \"x\"}", {{"key", "f13"}, {"command", "x"}}},
      {"[0x1F, +5, -0x10, 1.5e2, 18446744073709551615, -9223372036854775808]",
       json::array({31, 5, -16, 150.0, 18446744073709551615ULL, INT64_MIN})},
      {"['\\u00e9\\ud83d\\ude00', \"tab\\tnl\\n\"]",
       json::array({"\xC3\xA9\xF0\x9F\x98\x80", "tab\tnl\n"})},
      {"{\"a\": 1, \"a\": 2}", {{"a", 2}}},  // the last of a repeated name wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsoncDocument document = parse_ok(c.text);
    const auto value = jsonc_read(*document.root());
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
  }
}

TEST(JsoncRead, ValuesWithoutPlainFormCannotBeRead) {
  for (const std::string text : {"[\"\\ud800\"]", "[\"\\udc00x\"]", "[1e400]"}) {
    SCOPED_TRACE(text);
    JsoncDocument document = parse_ok(text);
    EXPECT_FALSE(jsonc_read(jsonc_array_element(*document.root(), 0)).has_value());
  }
}

// One object {"command": "c", "key": "k"} appended to the root array.
struct AppendCase {
  const char* name;
  std::string before;
  std::string after;
};

// The cases include the layouts comment-preserving JSON editors are known to get wrong: a
// same-line comment after the last element (the comma must not go inside it, the comment must
// stay with its element), a trailing comma, inline and one-per-line arrays, CRLF, tabs and a
// byte order mark.
class JsoncAppend : public testing::TestWithParam<AppendCase> {};

TEST_P(JsoncAppend, LaysOutTheElementLikeItsSiblings) {
  JsoncDocument document = parse_ok(GetParam().before);
  document.append_object(*document.root(), {{"command", "c"}, {"key", "k"}});
  EXPECT_EQ(document.render(), GetParam().after);
  EXPECT_TRUE(JsoncDocument::parse(document.render()).ok());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, JsoncAppend,
    testing::Values(
        AppendCase{"SameLineCommentAfterLastElement", "[\n  {\"key\": \"a\"} // note\n]",
                   "[\n  {\"key\": \"a\"}, // note\n  {\"command\": \"c\", \"key\": \"k\"}\n]"},
        AppendCase{"TrailingCommaKept", "[\n  {\"key\": \"a\"},\n]",
                   "[\n  {\"key\": \"a\"},\n  {\"command\": \"c\", \"key\": \"k\"},\n]"},
        AppendCase{"TrailingCommaThenComment", "[\n  {\"key\": \"a\"}, // note\n]",
                   "[\n  {\"key\": \"a\"}, // note\n  {\"command\": \"c\", \"key\": \"k\"},\n]"},
        AppendCase{"CommentThatMentionsACommaStaysWhole", "[\n  {\"key\": \"a\"} /* a, b */\n]",
                   "[\n  {\"key\": \"a\"}, /* a, b */\n  {\"command\": \"c\", \"key\": \"k\"}\n]"},
        AppendCase{"InlineArray", "[{\"key\": \"a\"}, {\"key\": \"b\"}]",
                   "[{\"key\": \"a\"}, {\"key\": \"b\"}, {\"command\": \"c\", \"key\": \"k\"}]"},
        AppendCase{"CompactInlineArray", "[{\"key\":\"a\"},{\"key\":\"b\"}]",
                   "[{\"key\":\"a\"},{\"key\":\"b\"},{\"command\":\"c\",\"key\":\"k\"}]"},
        AppendCase{"MultilineObjects", "[\n  {\n    \"key\": \"a\"\n  }\n]",
                   "[\n  {\n    \"key\": \"a\"\n  },\n  {\n    \"command\": \"c\",\n    \"key\": "
                   "\"k\"\n  }\n]"},
        AppendCase{"HuggingBraces", "[{\n  \"key\": \"a\"\n}]",
                   "[{\n  \"key\": \"a\"\n}, {\n  \"command\": \"c\",\n  \"key\": \"k\"\n}]"},
        AppendCase{"ClosingBracketOnLastLine", "[\n  {\"key\": \"a\"}]",
                   "[\n  {\"key\": \"a\"},\n  {\"command\": \"c\", \"key\": \"k\"}]"},
        AppendCase{"Crlf", "[\r\n  {\"key\": \"a\"}\r\n]\r\n",
                   "[\r\n  {\"key\": \"a\"},\r\n  {\"command\": \"c\", \"key\": \"k\"}\r\n]\r\n"},
        AppendCase{"Tabs", "[\n\t{\n\t\t\"key\": \"a\"\n\t}\n]",
                   "[\n\t{\n\t\t\"key\": \"a\"\n\t},\n\t{\n\t\t\"command\": \"c\",\n\t\t\"key\": "
                   "\"k\"\n\t}\n]"},
        AppendCase{"ByteOrderMark", "\xEF\xBB\xBF[\n  {\"key\": \"a\"}\n]",
                   "\xEF\xBB\xBF[\n  {\"key\": \"a\"},\n  {\"command\": \"c\", \"key\": \"k\"}\n]"},
        AppendCase{
            "OwnLineCommentsStayAtTheEnd", "[\n  {\"key\": \"a\"}\n  // { \"key\": \"old\" },\n]",
            "[\n  {\"key\": \"a\"},\n  {\"command\": \"c\", \"key\": \"k\"}\n  // { \"key\": "
            "\"old\" },\n]"},
        AppendCase{"EmptyArray", "[]",
                   "[\n  {\n    \"command\": \"c\",\n    \"key\": \"k\"\n  }\n]"},
        AppendCase{"EmptyArrayWithComment", "[\n  // add below\n]",
                   "[\n  // add below\n  {\n    \"command\": \"c\",\n    \"key\": \"k\"\n  }\n]"},
        AppendCase{"NonObjectSiblingsInline", "[1, 2]",
                   "[1, 2, { \"command\": \"c\", \"key\": \"k\" }]"},
        AppendCase{"LenientSibling", "[{key: 'a' , command : 'b',}]",
                   "[{key: 'a' , command : 'b',}, {\"command\": \"c\", \"key\": \"k\",}]"}),
    [](const testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

struct RemoveCase {
  const char* name;
  std::string before;
  std::size_t index;
  std::string after;
};

class JsoncRemove : public testing::TestWithParam<RemoveCase> {};

TEST_P(JsoncRemove, TakesTheElementAndOneComma) {
  JsoncDocument document = parse_ok(GetParam().before);
  document.remove_element(*document.root(), GetParam().index);
  EXPECT_EQ(document.render(), GetParam().after);
  EXPECT_TRUE(JsoncDocument::parse(document.render()).ok());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, JsoncRemove,
    testing::Values(RemoveCase{"OnlyElement", "[\n  {\"key\": \"a\"}\n]", 0, "[\n]"},
                    RemoveCase{"OnlyElementInline", "[{\"key\": \"a\"}]", 0, "[]"},
                    RemoveCase{"LastWithTrailingComma", "[\n  1,\n  2,\n]", 1, "[\n  1,\n]"},
                    RemoveCase{"LastWithoutComma", "[\n  1,\n  2\n]", 1, "[\n  1\n]"},
                    RemoveCase{"Middle", "[\n  1,\n  2,\n  3\n]", 1, "[\n  1,\n  3\n]"},
                    RemoveCase{"First", "[1, 2, 3]", 0, "[2, 3]"},
                    RemoveCase{"LastInline", "[1, 2, 3]", 2, "[1, 2]"},
                    RemoveCase{"KeepsItsSameLineComment", "[\n  1,\n  2, // two\n  3\n]", 1,
                               "[\n  1,\n  // two\n  3\n]"},
                    RemoveCase{"KeepsThePreviousSameLineComment", "[\n  1, // one\n  2\n]", 1,
                               "[\n  1 // one\n]"},
                    RemoveCase{"KeepsACommentAboveIt", "[\n  1,\n  // two follows\n  2\n]", 1,
                               "[\n  1\n  // two follows\n]"},
                    RemoveCase{"BracketAfterLineCommentStaysOnItsLine", "[\n  1, // one\n  2]", 1,
                               "[\n  1 // one\n  ]"},
                    RemoveCase{"BracketOnLastLine", "[\n  1,\n  2]", 1, "[\n  1]"},
                    RemoveCase{"Crlf", "[\r\n  1,\r\n  2\r\n]", 1, "[\r\n  1\r\n]"},
                    RemoveCase{"MissingCommas", "[1 2 3]", 1, "[1 3]"},
                    RemoveCase{"MissingCommasWithoutBlanks", "[1{\"a\": 2}3]", 1, "[1 3]"}),
    [](const testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.name); });

// Appending then removing what was appended gives the text back, whatever the layout.
TEST(JsoncEdits, RemovingAppendedElementsRestoresTheText) {
  const std::vector<std::string> inputs = {
      "[\n  {\"key\": \"a\"}\n]",        "[\n  {\"key\": \"a\"}, // c\n]",
      "[\n  {\"key\": \"a\"} // c\n]\n", "[{\"key\":\"a\"}]",
      "[\r\n\t{\"key\": \"a\"},\r\n]",   "[{\n  \"key\": \"a\"\n}]",
      "[\n  {\"key\": \"a\"}]",          "[\n  1,\n  // tail\n]",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    JsoncDocument document = parse_ok(input);
    const std::size_t size = jsonc_array_size(*document.root());
    for (int i = 0; i < 3; ++i) document.append_object(*document.root(), {{"key", "x"}});
    for (int i = 0; i < 3; ++i) document.remove_element(*document.root(), size);
    EXPECT_EQ(document.render(), input);
  }
}

}  // namespace
}  // namespace thumbdeck
