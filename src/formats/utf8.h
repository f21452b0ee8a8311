// UTF-8 validation of configuration files, which are read as raw bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace thumbdeck {

// Describes the first byte sequence of `bytes` that is not well-formed UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF included), or returns nothing when all of it is.
std::optional<std::string> find_utf8_error(std::string_view bytes);

// Appends the UTF-8 encoding of code point `cp` (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t cp);

// "line L, column C" of a byte offset, counting columns in characters, both from 1.
std::string locate(std::string_view text, std::size_t offset);

}  // namespace thumbdeck
