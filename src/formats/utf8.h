// UTF-8 for the configuration-file readers: the program's one decoder and encoder
// (common/utf8.h), and positions in a text for error messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace thumbdeck {

// "line L, column C" of a byte offset, counting columns in characters, both from 1.
std::string locate(std::string_view text, std::size_t offset);

}  // namespace thumbdeck
