/*
 * Maps a byte offset to a one-based line and character column for error messages.
 */
#include "formats/utf8.h"

#include <fmt/format.h>

namespace thumbdeck {

std::string locate(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset && i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx are skipped, so a two-byte character adds one column.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return fmt::format("line {}, column {}", line, column);
}

}  // namespace thumbdeck
