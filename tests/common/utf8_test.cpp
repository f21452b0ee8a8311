// The program's one UTF-8 decoder and encoder.
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace thumbdeck {
namespace {

// Tests the UTF-8 decoder and encoder against each other. Each case's code points, re-encoded with
// append_utf8, must equal what replace_invalid_utf8 makes of the same bytes, and find_utf8_error
// must report a problem exactly when the decoding holds a U+FFFD. A byte that cannot start or
// continue a valid sequence becomes its own replacement, while a cut-off but otherwise valid
// prefix becomes one.
TEST(Utf8, DecodesWellFormedAndReplacesEachBrokenSequenceOnce) {
  struct Case {
    const char* label;
    std::string bytes;
    std::u32string decoded;
  };
  const Case cases[] = {
      {"ascii", "aZ~", U"aZ~"},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE", U"é€🎮"},
      {"boundaries", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       U"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
      {"lone continuation", "a\x80z", U"a\uFFFDz"},
      {"bad leads", "\xC0\xC1\xF5\xFF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      // A truncated sequence is one broken sequence, and the next character survives.
      {"truncated then ascii", "\xE2\x82z", U"\uFFFDz"},
      {"truncated at end", "a\xF0\x9F\x8E", U"a\uFFFD"},
      {"nul is a character", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const auto& c : cases) {
    const std::vector<char32_t> decoded = decode_utf8(c.bytes);
    EXPECT_EQ(std::u32string(decoded.begin(), decoded.end()), c.decoded) << c.label;
    std::string expected;
    for (const char32_t cp : c.decoded) append_utf8(expected, cp);
    EXPECT_EQ(replace_invalid_utf8(c.bytes), expected) << c.label;
    // No case's input holds a literal U+FFFD, so a replacement character in the result marks
    // broken input.
    const bool well_formed = c.decoded.find(U'\uFFFD') == std::u32string::npos;
    EXPECT_EQ(!find_utf8_error(c.bytes).has_value(), well_formed) << c.label;
  }
}

TEST(Utf8, ErrorNamesTheByteAndOffsetPastALongAsciiRun) {
  const std::string text = std::string(40, 'x') + "\xC3\xA9" + "\xED\xA0\x80";
  // 40 ASCII bytes plus the two-byte é put the surrogate's lead byte at offset 42, and the message
  // gives that byte in hex.
  EXPECT_EQ(find_utf8_error(text), "invalid UTF-8 sequence starting with byte 0xED at offset 42");
  EXPECT_EQ(find_utf8_error(std::string(100, 'x')), std::nullopt);
}

TEST(Utf8, EncodesScalarValuesAndReplacesTheRest) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'A', "A"},
      {0x7FF, "\xDF\xBF"},
      {0x20AC, "\xE2\x82\xAC"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  // Surrogates and values above U+10FFFF are not scalar values, so utf8_of writes the replacement
  // character's three bytes for them.
  for (const auto& [cp, bytes] : cases)
    EXPECT_EQ(utf8_of(cp), bytes) << static_cast<std::uint32_t>(cp);
  // Each Latin-1 byte is taken as the code point of the same value, so every byte from 0x80 up
  // becomes two UTF-8 bytes.
  EXPECT_EQ(latin1_to_utf8("caf\xE9 \xFF"), "caf\xC3\xA9 \xC3\xBF");
}

}  // namespace
}  // namespace thumbdeck
