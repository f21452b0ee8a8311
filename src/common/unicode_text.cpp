/*
 * Text helpers that work on Unicode characters rather than bytes. decode() splits UTF-8 into
 * characters with their byte spans. The helpers classify each character with ICU's character
 * properties, then copy or cut the original bytes at those spans, so kept characters keep their
 * exact bytes. Only to_lower converts through ICU strings.
 */
#include "common/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <vector>

#include "common/utf8.h"

namespace thumbdeck {
namespace {

// An ill-formed sequence is marked negative, so it is neither white space nor alphanumeric. It is
// dropped by keep_alphanumeric_and_white_space, kept inside words and trimmed text, and rejected
// by single_character.
struct Decoded {
  UChar32 character;  // negative for an ill-formed sequence
  std::size_t begin;
  std::size_t end;
};

std::vector<Decoded> decode(std::string_view text) {
  std::vector<Decoded> out;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = decode_utf8_at(text, at);
    out.push_back({c.valid ? static_cast<UChar32>(c.code_point) : -1, at, at + c.length});
    at += c.length;
  }
  return out;
}

bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c) != 0; }

bool is_alphanumeric(UChar32 c) {
  if (c < 0) return false;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  // Numbers of any category count, so a digit, a Roman numeral character or a superscript two is
  // kept.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  const std::vector<Decoded> chars = decode(text);
  std::size_t first = 0;
  while (first < chars.size() && is_white_space(chars[first].character)) ++first;
  std::size_t last = chars.size();
  while (last > first && is_white_space(chars[last - 1].character)) --last;
  if (first == last) return {};
  // For "  a b\n" the first non-space character is at index 2 and the last at 4, giving the bytes
  // "a b".
  return std::string(text.substr(chars[first].begin, chars[last - 1].end - chars[first].begin));
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale gives language-neutral lowering.
  return to_utf8(unicode.toLower(icu::Locale::getRoot()));
}

std::optional<char32_t> single_character(std::string_view text) {
  const std::vector<Decoded> chars = decode(text);
  if (chars.size() != 1 || chars[0].character < 0) return std::nullopt;
  return static_cast<char32_t>(chars[0].character);
}

std::string keep_alphanumeric_and_white_space(std::string_view text) {
  std::string out;
  for (const Decoded& c : decode(text)) {
    if (is_alphanumeric(c.character) || is_white_space(c.character)) {
      out.append(text.substr(c.begin, c.end - c.begin));
    }
  }
  return out;
}

std::string first_word(std::string_view text) {
  std::string out;
  bool started = false;
  for (const Decoded& c : decode(text)) {
    if (is_white_space(c.character)) {
      if (started) break;
      continue;
    }
    started = true;
    out.append(text.substr(c.begin, c.end - c.begin));
  }
  return out;
}

std::string first_characters(std::string_view text, std::size_t count) {
  const std::vector<Decoded> chars = decode(text);
  if (chars.size() <= count) return std::string(text);
  // Counts characters, not bytes: "héllo" with count 2 cuts at the byte where the third character
  // begins, giving "hé".
  return std::string(text.substr(0, chars[count].begin));
}

}  // namespace thumbdeck
