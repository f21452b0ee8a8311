// The helper's command words on standard input: one a line, trimmed, matched exactly.
#pragma once

#include <string_view>

namespace thumbdeck::stt {

enum class Command { Start, Stop, Quit, Ignored };

// Removes leading and trailing white space and line breaks (ASCII and the Unicode spaces).
std::string_view trim_line(std::string_view line);

// Case-sensitive: "start", "stop", "quit"; anything else, the empty line included, is ignored.
Command parse_command(std::string_view trimmed);

}  // namespace thumbdeck::stt
