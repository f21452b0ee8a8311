/*
 * Decodes and encodes UTF-8 under strict rules. decode_utf8_at is the single decoder: decode_utf8,
 * replace_invalid_utf8 and find_utf8_error each walk the bytes by adding the length it reports,
 * which is at least one, so every loop ends. append_utf8 is the single encoder, used by utf8_of,
 * latin1_to_utf8 and for each replacement. Ill-formed input is never refused here; each broken
 * sequence becomes one U+FFFD or is reported by its offset.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace thumbdeck {
namespace {

std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

}  // namespace

Utf8Char decode_utf8_at(std::string_view bytes, std::size_t at) {
  const std::uint8_t lead = byte_at(bytes, at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t value = 0;
  // The second byte's range is narrower after some leads: that is where overlong forms,
  // surrogates and values above U+10FFFF are refused.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // Leads 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // After E0 the second byte must be A0..BF, which refuses overlong three-byte forms; after ED
    // it must be 80..9F, which keeps out the surrogates D800..DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    // After F0 the second byte must be 90..BF, which refuses overlong four-byte forms; after F4 it
    // must be 80..8F, so nothing above U+10FFFF decodes.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A continuation byte (80..BF), C0, C1 or F5..FF as a lead takes one byte and is replaced.
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // On a truncated or out-of-range continuation, the i bytes already seen are the ill-formed
    // prefix, and the offending byte is decoded again as a new start. For example, E2 82 41 gives
    // U+FFFD of length 2, then 'A'.
    if (at + i >= bytes.size()) return {kReplacementCharacter, i, false};
    const std::uint8_t next = byte_at(bytes, at + i);
    const std::uint8_t min = i == 1 ? low : 0x80;
    const std::uint8_t max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return {kReplacementCharacter, i, false};
    // Each continuation adds six bits: E2 82 AC goes 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length, true};
}

std::vector<char32_t> decode_utf8(std::string_view bytes) {
  std::vector<char32_t> out;
  // The byte count bounds the character count, because each character takes at least one byte.
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = decode_utf8_at(bytes, at);
    out.push_back(c.code_point);
    at += c.length;
  }
  return out;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Char c = decode_utf8_at(bytes, at);
    if (c.valid) {
      // A well-formed sequence is copied as its original bytes.
      out.append(bytes.substr(at, c.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    at += c.length;
  }
  return out;
}

std::optional<std::string> find_utf8_error(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Runs of ASCII are the common case in configuration files; skip them 16 bytes at a time.
    while (at + 16 <= bytes.size()) {
      std::uint64_t words[2];
      // memcpy reads the 16 bytes with no alignment requirement. The mask tests the high bit of
      // every byte, and that bit is set only outside ASCII.
      std::memcpy(words, bytes.data() + at, sizeof words);
      if ((words[0] | words[1]) & 0x8080808080808080ULL) break;
      at += 16;
    }
    if (at >= bytes.size()) break;
    const Utf8Char c = decode_utf8_at(bytes, at);
    if (!c.valid) {
      char text[96];
      std::snprintf(text, sizeof text,
                    "invalid UTF-8 sequence starting with byte 0x%02X at offset %zu",
                    static_cast<unsigned>(byte_at(bytes, at)), at);
      return std::string(text);
    }
    at += c.length;
  }
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t cp) {
  // Encoding example: U+20AC gives E2 82 AC, and a lone surrogate such as U+D800 is written as EF
  // BF BD.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf8_of(char32_t code_point) {
  std::string out;
  append_utf8(out, code_point);
  return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Each Latin-1 byte is the code point of the same value, so 0xE9 becomes C3 A9.
  for (const char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace thumbdeck
