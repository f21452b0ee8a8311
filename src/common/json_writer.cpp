/*
 * Appends JSON tokens to the caller's string as they are called, with no tree in between. Each
 * value, key and opening bracket first calls separate(), which reads a stack of first-member
 * flags, one per open container, plus a flag set by key(), to decide whether a comma goes before
 * it. Begin and end calls must therefore pair up, and each key must be followed by exactly one
 * value.
 */
#include "common/json_writer.h"

#include <charconv>
#include <cmath>

#include "common/utf8.h"

namespace thumbdeck {
namespace {

// Quotes and escapes one string. ASCII bytes are escaped as JSON requires. Bytes from 0x80 up are
// decoded as a UTF-8 sequence and copied whole, or replaced by U+FFFD when ill-formed.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const Utf8Char c = decode_utf8_at(text, at);
      if (c.valid) {
        out.append(text.substr(at, c.length));
      } else {
        append_utf8(out, kReplacementCharacter);
      }
      at += c.length;
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
    ++at;
  }
  out.push_back('"');
}

}  // namespace

template <class Integer>
JsonWriter& JsonWriter::integer(Integer value) {
  separate();
  char buffer[24];  // the longest 64-bit integer and its sign
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out_.append(buffer, end);
  return *this;
}

// Writing {"a":1,"b":true}: the key "a" finds its container's flag true and clears it. The 1 finds
// after_key_ set and only clears it. The key "b" finds the flag false and writes the comma first.
void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A value outside any container gets no separator.
  if (first_in_container_.empty()) return;
  if (first_in_container_.back()) {
    first_in_container_.back() = false;
  } else {
    out_.push_back(',');
  }
}

void JsonWriter::open(char bracket) {
  separate();
  out_.push_back(bracket);
  first_in_container_.push_back(true);
}

void JsonWriter::close(char bracket) {
  out_.push_back(bracket);
  first_in_container_.pop_back();
}

JsonWriter& JsonWriter::begin_object() {
  open('{');
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  close('}');
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  open('[');
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_escaped(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::number(std::uint64_t value) { return integer(value); }

JsonWriter& JsonWriter::number(int value) { return integer(value); }

JsonWriter& JsonWriter::number(double value) {
  if (!std::isfinite(value)) return null();
  separate();
  // The shortest text that reads back as the same double; a whole number keeps a ".0" so it
  // reads back as a floating-point value, as the tree's dump writes it.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out_.append(text);
  // For example, 3.0 converts to "3" and is written as 3.0, while 1e+20 already has an exponent
  // and stays as it is.
  if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view value) {
  separate();
  append_escaped(out_, value);
  return *this;
}

}  // namespace thumbdeck
