// UTF-8 for the whole program: one decoder and one encoder. Text reaches us as raw bytes from
// files, the window system, the page and child processes, so every reader goes through the
// same strict rules (no overlong forms, no surrogates, nothing above U+10FFFF).
//
// Written here rather than taken from a library: ICU (used for case mapping and character
// properties) decodes the same way, but its macros would put an ICU dependency into the
// configuration-file readers and the platform backends for forty lines of table-free code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thumbdeck {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

struct Utf8Char {
  char32_t code_point = kReplacementCharacter;  // U+FFFD when the sequence is ill-formed
  std::size_t length = 1;                       // bytes taken, at least one
  bool valid = false;
};

// The character starting at byte `at` (< bytes.size()). An ill-formed sequence takes its
// maximal well-formed prefix (at least one byte), as Unicode's replacement practice asks, so
// one U+FFFD stands for each broken sequence.
Utf8Char decode_utf8_at(std::string_view bytes, std::size_t at);

// Every character of `bytes`, ill-formed sequences as U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// Describes the first ill-formed sequence of `bytes`, or nothing when all of it is well-formed.
std::optional<std::string> find_utf8_error(std::string_view bytes);

// Appends the encoding of `code_point`; anything that is not a Unicode scalar value (a
// surrogate, or above U+10FFFF) is written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The encoding of one character.
std::string utf8_of(char32_t code_point);

// Latin-1 (ISO 8859-1) bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace thumbdeck
