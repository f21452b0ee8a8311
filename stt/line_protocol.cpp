/*
 * Reads input lines byte by byte from the stream buffer with a cap on what is kept, trims ASCII
 * and the table's wide spaces from both ends, and matches the three command words exactly.
 * Trimming removes one space at a time per end, so mixed runs are removed whole.
 */
#include "stt/line_protocol.h"

#include <array>

namespace thumbdeck::stt {
namespace {

// Multi-byte UTF-8 white space: NEL, NBSP, the U+2000 block spaces, line and paragraph
// separators, narrow NBSP, medium mathematical space, ideographic space.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Bytes of one space at the front; 0 when there is none, which ends trim_line's loop.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_space(s.front())) return 1;
  for (std::string_view w : kWideSpaces) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

std::size_t trailing_space(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_space(s.back())) return 1;
  for (std::string_view w : kWideSpaces) {
    if (s.ends_with(w)) return w.size();
  }
  return 0;
}

}  // namespace

std::string_view trim_line(std::string_view line) {
  while (std::size_t n = leading_space(line)) line.remove_prefix(n);
  while (std::size_t n = trailing_space(line)) line.remove_suffix(n);
  return line;
}

// Reading from the buffer one byte at a time keeps memory at max_bytes however long the line is.
std::optional<InputLine> read_line(std::istream& in, std::size_t max_bytes) {
  std::streambuf* const buffer = in.rdbuf();
  InputLine line;
  bool read_any = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      // An empty line before a break is still a line; only input with no bytes at all gives
      // nothing.
      if (!read_any) return std::nullopt;
      return line;
    }
    read_any = true;
    if (c == '\n') return line;
    if (line.too_long) continue;
    // Checked before the push: with max_bytes 4096, a 4096-byte line is kept whole and the 4097th
    // byte marks it too long. A "\r" stays in the text for trim_line.
    if (line.text.size() == max_bytes) {
      line.too_long = true;
      std::string().swap(line.text);  // hands the memory back at once
      continue;
    }
    line.text.push_back(static_cast<char>(c));
  }
}

Command parse_command(std::string_view trimmed) {
  if (trimmed == "start") return Command::Start;
  if (trimmed == "stop") return Command::Stop;
  if (trimmed == "quit") return Command::Quit;
  return Command::Ignored;
}

}  // namespace thumbdeck::stt
