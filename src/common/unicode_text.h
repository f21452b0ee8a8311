// Unicode rules for names and titles: white space, lower-casing, letters and digits, and the
// first characters of a text. Bytes are decoded by common/utf8.h; ICU supplies case mapping
// and character properties, so they follow the Unicode database rather than ASCII.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace thumbdeck {

// `text` without leading and trailing Unicode white space.
std::string trim_white_space(std::string_view text);

// Full Unicode lower-casing (context-sensitive rules included, e.g. a final sigma).
std::string to_lower(std::string_view text);

// The code point when `text` is exactly one character, else nothing.
std::optional<char32_t> single_character(std::string_view text);

// Only the letters, digits and white space of `text` (Unicode alphabetic and numeric).
std::string keep_alphanumeric_and_white_space(std::string_view text);

// The first run of non-white-space characters, or empty.
std::string first_word(std::string_view text);

// The first `count` characters (not bytes) of well-formed UTF-8 `text`.
std::string first_characters(std::string_view text, std::size_t count);

}  // namespace thumbdeck
