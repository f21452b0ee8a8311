#include "dictation/helper_output.h"

#include <array>
#include <cstdint>

namespace thumbdeck {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Multi-byte white space: NEL, NBSP, Ogham space, the U+2000 block, line and paragraph
// separators, narrow NBSP, medium mathematical space, ideographic space.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Valid range of the second byte for lead byte `lead`, and the sequence length; 0 if invalid.
struct Lead {
  int length;
  std::uint8_t low;
  std::uint8_t high;
};

Lead classify(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    const Lead shape = classify(lead);
    // How many bytes of a well-formed sequence are present from i.
    std::size_t good = shape.length == 0 ? 0 : 1;
    for (int k = 1; k < shape.length && i + k < bytes.size(); ++k) {
      const auto b = static_cast<std::uint8_t>(bytes[i + k]);
      const std::uint8_t low = k == 1 ? shape.low : 0x80;
      const std::uint8_t high = k == 1 ? shape.high : 0xBF;
      if (b < low || b > high) break;
      ++good;
    }
    if (shape.length != 0 && good == static_cast<std::size_t>(shape.length)) {
      out.append(bytes.substr(i, good));
      i += good;
    } else {
      out.append(kReplacement);
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  auto leading = [](std::string_view s) -> std::size_t {
    if (s.empty()) return 0;
    if (is_ascii_space(s.front())) return 1;
    for (std::string_view w : kWideSpaces) {
      if (s.starts_with(w)) return w.size();
    }
    return 0;
  };
  auto trailing = [](std::string_view s) -> std::size_t {
    if (s.empty()) return 0;
    if (is_ascii_space(s.back())) return 1;
    for (std::string_view w : kWideSpaces) {
      if (s.ends_with(w)) return w.size();
    }
    return 0;
  };
  while (std::size_t n = leading(text)) text.remove_prefix(n);
  while (std::size_t n = trailing(text)) text.remove_suffix(n);
  return text;
}

void HelperOutputLines::take_line(std::string_view raw, std::vector<std::string>& out) {
  const std::string text = replace_invalid_utf8(raw);
  const std::string_view trimmed = trim_white_space(text);
  if (!trimmed.empty()) out.emplace_back(trimmed);
}

std::vector<std::string> HelperOutputLines::feed(std::string_view chunk) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf = chunk.find('\n'); lf != std::string_view::npos;
       lf = chunk.find('\n', start)) {
    if (carry_.empty()) {
      take_line(chunk.substr(start, lf - start), lines);
    } else {
      carry_.append(chunk.substr(start, lf - start));
      take_line(carry_, lines);
      carry_.clear();
    }
    start = lf + 1;
  }
  carry_.append(chunk.substr(start));
  return lines;
}

std::vector<std::string> HelperOutputLines::finish() {
  std::vector<std::string> lines;
  take_line(carry_, lines);
  carry_.clear();
  return lines;
}

}  // namespace thumbdeck
