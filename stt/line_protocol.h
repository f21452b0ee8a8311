// The helper's command words on standard input: one a line, trimmed, matched exactly.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace thumbdeck::stt {

enum class Command { Start, Stop, Quit, Ignored };

// Command words are short; a longer line is read to its end and dropped, so no input can make
// the helper hold more than this much of a line.
inline constexpr std::size_t kMaxLineBytes = 4096;

struct InputLine {
  std::string text;  // without the line break; empty when the line was too long
  bool too_long = false;
};

// The next line of `in`, keeping at most `max_bytes` of it (a longer line is consumed to its end
// and comes back empty with `too_long` set). A last line without a line break still counts;
// nothing once the input has ended.
std::optional<InputLine> read_line(std::istream& in, std::size_t max_bytes = kMaxLineBytes);

// Removes leading and trailing white space and line breaks (ASCII and the Unicode spaces).
std::string_view trim_line(std::string_view line);

// Case-sensitive: "start", "stop", "quit"; anything else, the empty line included, is ignored.
Command parse_command(std::string_view trimmed);

}  // namespace thumbdeck::stt
