// The JSON-with-comments syntax tree: parser, plain-value reader, renderer and the two array
// edits. Every byte of the input lands in exactly one field of the tree (a token or a stretch of
// trivia), and the renderer writes the fields back in order, so an unedited tree renders to its
// input. Edits add or replace fields with text kept in the document's arena.
#include "formats/jsonc.h"
#include "formats/utf8.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory_resource>
#include <system_error>

namespace thumbdeck {

// The three node types refer to one another: a node holds vectors of elements and members, and
// each of those holds a node.
struct JsoncElement;
struct JsoncMember;

// The tree's lists take their memory from the document's buffer: a large file has many small
// nodes, all freed together.
using Memory = std::pmr::memory_resource*;

// One node type serves every kind, and only the fields that belong to `kind` are filled. Every
// view points either into the source text or into text that an edit stored in the document's
// arena, so a node never owns characters.
struct JsoncNode {
  explicit JsoncNode(Memory memory);

  // Null is only the starting value; `value()` sets the kind for every node it parses.
  JsoncKind kind = JsoncKind::Null;
  std::string_view token;                   // scalars: the raw text
  std::pmr::vector<JsoncElement> elements;  // arrays
  std::pmr::vector<JsoncMember> members;    // objects
  std::string_view tail;                    // containers: trivia before the closing bracket
  std::string_view line_indent;             // containers: indentation of the line they open on
};

// Rendered in field order: `before`, the value, then `comma_gap` and ',' when `comma` is set.
struct JsoncElement {
  explicit JsoncElement(Memory memory);

  std::string_view before;  // trivia after '[' or the previous element (and its comma)
  JsoncNode value;
  // False on the last element unless the array has a trailing comma, and also false when the input
  // left out a comma between two elements.
  bool comma = false;
  std::string_view comma_gap;  // trivia between the value and its comma
};

// Rendered in field order: before, key, after_key, ':', after_colon, the value, then comma_gap and
// ',' when `comma` is set.
struct JsoncMember {
  explicit JsoncMember(Memory memory);

  std::string_view before;
  std::string_view key;  // raw: a quoted string or an identifier
  std::string_view after_key;
  std::string_view after_colon;
  JsoncNode value;
  bool comma = false;
  std::string_view comma_gap;
};

// Defined once all three types are complete.
JsoncNode::JsoncNode(Memory memory) : elements(memory), members(memory) {}
JsoncElement::JsoncElement(Memory memory) : value(memory) {}
JsoncMember::JsoncMember(Memory memory) : value(memory) {}

namespace {

// The root is parsed at depth 1 and each container adds one, so at most 512 containers can nest.
// Scalars never call `enter`, so they are not counted.
constexpr int kMaxDepth = 512;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// ASCII only: a byte of 0x80 or above never starts a bare member name or a literal.
bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only meaningful when `is_hex(c)` holds; callers check that first.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
// Carriage returns are not blanks here, so `trim_blanks_right` tests for '\r' on its own.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Printable ASCII is quoted and anything else is shown as a hex byte, so a space or tab shows as
// "byte 0x20" or "byte 0x09" rather than invisible text.
std::string describe_char(std::string_view text, std::size_t at) {
  if (at >= text.size()) return "end of input";
  const auto c = static_cast<unsigned char>(text[at]);
  if (c >= 0x21 && c < 0x7F) return fmt::format("character '{}'", static_cast<char>(c));
  return fmt::format("byte 0x{:02X}", c);
}


// A recursive-descent reader with a single cursor `pos_`. Each rule consumes from the cursor and
// returns false at the first error after `fail` has recorded it, and every caller passes that
// false straight up, so only one failure is ever recorded. `line_start_` follows the cursor
// through line breaks so that containers can record their line's indentation.
class Parser {
 public:
  // With `keep` false the parser checks the text and builds no tree.
  Parser(std::string_view text, Memory memory, bool keep)
      : text_(text), memory_(memory), keep_(keep) {}

  // `lead` runs from offset 0 and so includes the byte order mark and any leading trivia. Input
  // made only of trivia succeeds with `root` left empty and `trail` untouched.
  bool document(std::string_view& lead, std::optional<JsoncNode>& root, std::string_view& trail) {
    if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      pos_ = kByteOrderMark.size();
      bom_ = true;
    }
    std::string_view ignored;
    if (!trivia(ignored)) return false;
    lead = text_.substr(0, pos_);
    if (pos_ == text_.size()) return true;
    root.emplace(memory_);
    // The root counts as depth 1 for the nesting limit.
    if (!value(*root, 1)) return false;
    const std::size_t trail_start = pos_;
    if (!trivia(ignored)) return false;
    // Anything but trivia after the root is refused; for example, "1 2" fails with "unexpected
    // character '2' after the value".
    if (pos_ != text_.size()) {
      return fail(pos_, fmt::format("unexpected {} after the value", describe_char(text_, pos_)));
    }
    trail = text_.substr(trail_start);
    return true;
  }

  // Joins the recorded message with whatever `locate` reports for the failing offset. Only
  // meaningful after a parse has returned false.
  std::string error() const {
    return fmt::format("{} at {}", failure_what_, locate(text_, failure_at_));
  }

 private:
  // Always returns false, so a rule can end with `return fail(...)`.
  bool fail(std::size_t at, std::string what) {
    failure_at_ = at;
    failure_what_ = std::move(what);
    return false;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  // Callers check `at_end()` first; nothing here guards the index.
  char peek() const { return text_[pos_]; }

  // Whitespace and comments from the current position.
  bool trivia(std::string_view& out) {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '\n') {
        line_start_ = ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        const std::size_t end = text_.find_first_of("\r\n", pos_ + 2);
        pos_ = end == std::string_view::npos ? text_.size() : end;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        const std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return fail(pos_, "unterminated block comment");
        const std::size_t last_break = text_.substr(0, end).rfind('\n');
        if (last_break != std::string_view::npos && last_break > pos_) line_start_ = last_break + 1;
        pos_ = end + 2;
      } else {
        break;
      }
    }
    out = text_.substr(start, pos_ - start);
    return true;
  }

  // This is the indentation of the line the cursor is on, not the column of the bracket: for `
  // "a": [` it is "  ".
  std::string_view current_line_indent() const {
    std::size_t start = line_start_;
    // Skips the byte order mark on the first line so that blanks after it still count; otherwise
    // the mark's first byte would end the scan at once and give an empty indentation.
    if (start == 0 && bom_) start = kByteOrderMark.size();
    std::size_t end = start;
    while (end < text_.size() && is_blank(text_[end])) ++end;
    return text_.substr(start, end - start);
  }

  // Goes beyond JSON: single-quoted strings and a leading '+' on numbers are accepted here.
  bool value(JsoncNode& out, int depth) {
    if (at_end()) return fail(pos_, "unexpected end of input; expected a value");
    const char c = peek();
    if (c == '[') return array(out, depth);
    if (c == '{') return object(out, depth);
    if (c == '"' || c == '\'') {
      out.kind = JsoncKind::String;
      return string_token(out.token);
    }
    if (c == '-' || c == '+' || is_digit(c)) {
      out.kind = JsoncKind::Number;
      return number_token(out.token);
    }
    if (is_ident_start(c)) return literal(out);
    return fail(pos_, fmt::format("unexpected {}; expected a value", describe_char(text_, pos_)));
  }

  bool enter(int depth) {
    if (depth > kMaxDepth) {
      return fail(pos_, fmt::format("nesting deeper than {} levels", kMaxDepth));
    }
    return true;
  }

  // When `keep_` is false, each element is parsed into the one scratch element and then
  // overwritten, so checking builds no tree.
  bool array(JsoncNode& out, int depth) {
    if (!enter(depth)) return false;
    out.kind = JsoncKind::Array;
    out.line_indent = current_line_indent();
    JsoncElement scratch_element(memory_);
    // `open` keeps the bracket's offset so that errors about a missing ']' point at the '[' that
    // was left open.
    const std::size_t open = pos_++;
    std::string_view before;
    if (!trivia(before)) return false;
    for (;;) {
      if (at_end()) return fail(open, "unterminated array; expected ']'");
      if (peek() == ']') {
        out.tail = before;
        ++pos_;
        return true;
      }
      // Refuses a leading comma or a doubled one such as "[1,,2]". A trailing comma such as "[1,]"
      // still passes, because the trivia after it is followed by ']'.
      if (peek() == ',') return fail(pos_, "unexpected ','; expected a value");
      JsoncElement& element = keep_ ? out.elements.emplace_back(memory_) : scratch_element;
      element.before = before;
      if (!value(element.value, depth + 1)) return false;
      std::string_view after;
      if (!trivia(after)) return false;
      if (at_end()) return fail(open, "unterminated array; expected ',' or ']'");
      if (peek() == ',') {
        element.comma = true;
        element.comma_gap = after;
        ++pos_;
        if (!trivia(before)) return false;
      } else {
        before = after;  // ']' or, with a missing comma, the next element
      }
    }
  }

  // Members are read like array elements. Names may be quoted with either quote character or be
  // bare identifiers, and duplicate names are kept as separate members in source order.
  bool object(JsoncNode& out, int depth) {
    if (!enter(depth)) return false;
    out.kind = JsoncKind::Object;
    out.line_indent = current_line_indent();
    if (keep_) out.members.reserve(2);
    JsoncMember scratch_member(memory_);
    const std::size_t open = pos_++;
    std::string_view before;
    if (!trivia(before)) return false;
    for (;;) {
      if (at_end()) return fail(open, "unterminated object; expected '}'");
      if (peek() == '}') {
        out.tail = before;
        ++pos_;
        return true;
      }
      JsoncMember& member = keep_ ? out.members.emplace_back(memory_) : scratch_member;
      member.before = before;
      if (peek() == '"' || peek() == '\'') {
        if (!string_token(member.key)) return false;
      } else if (is_ident_start(peek())) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
        member.key = text_.substr(start, pos_ - start);
      } else {
        return fail(
            pos_, fmt::format("unexpected {}; expected a member name", describe_char(text_, pos_)));
      }
      if (!trivia(member.after_key)) return false;
      // A missing colon fails here, including when the input ends right after the name.
      if (at_end() || peek() != ':') {
        return fail(pos_, fmt::format("unexpected {}; expected ':' after the member name",
                                      describe_char(text_, pos_)));
      }
      ++pos_;
      if (!trivia(member.after_colon)) return false;
      if (!value(member.value, depth + 1)) return false;
      std::string_view after;
      if (!trivia(after)) return false;
      if (at_end()) return fail(open, "unterminated object; expected ',' or '}'");
      if (peek() == ',') {
        member.comma = true;
        member.comma_gap = after;
        ++pos_;
        if (!trivia(before)) return false;
      } else {
        // As in arrays, a missing comma between members is tolerated, and the trivia becomes the
        // next member's `before`.
        before = after;
      }
    }
  }

  // The token keeps both quotes, and only the same quote character closes it. Bytes of 0x80 and
  // above pass through unchecked here. Bytes below 0x20, literal line breaks included, are
  // refused; the cast to unsigned char keeps high bytes from looking negative.
  bool string_token(std::string_view& out) {
    const std::size_t start = pos_;
    const char quote = text_[pos_++];
    for (;;) {
      if (at_end()) return fail(start, "unterminated string");
      const char c = text_[pos_];
      if (c == quote) {
        ++pos_;
        out = text_.substr(start, pos_ - start);
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail(pos_, "control character in string");
      }
      if (c != '\\') {
        ++pos_;
        continue;
      }
      if (pos_ + 1 >= text_.size()) return fail(start, "unterminated string");
      const char escape = text_[pos_ + 1];
      // Requires exactly four hex digits. Whether surrogates pair up is left to `decode_string`.
      if (escape == 'u') {
        for (std::size_t i = 2; i < 6; ++i) {
          if (pos_ + i >= text_.size() || !is_hex(text_[pos_ + i])) {
            return fail(pos_, "invalid \\u escape in string");
          }
        }
        pos_ += 6;
      } else if (std::string_view("\"'\\/bfnrt").find(escape) != std::string_view::npos) {
        pos_ += 2;
      } else {
        return fail(pos_, "invalid escape in string");
      }
    }
  }

  // Accepts an optional sign, then either a "0x" hex run or the JSON decimal grammar (one leading
  // zero at most, at least one digit after a dot, an optional signed exponent). A sign with no
  // digit after it, as in "-Infinity", fails as an invalid number.
  bool number_token(std::string_view& out) {
    const std::size_t start = pos_;
    const auto digits = [&] {
      const std::size_t first = pos_;
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
      return pos_ > first;
    };
    if (peek() == '-' || peek() == '+') ++pos_;
    if (pos_ + 1 < text_.size() && text_[pos_] == '0' &&
        (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
      pos_ += 2;
      const std::size_t first = pos_;
      while (pos_ < text_.size() && is_hex(text_[pos_])) ++pos_;
      if (pos_ == first) return fail(start, "invalid hexadecimal number");
    } else {
      if (at_end() || !is_digit(peek())) return fail(start, "invalid number");
      // After a lone '0' the scan stops. For "012" the check below then sees '1' and refuses the
      // token.
      if (peek() == '0') {
        ++pos_;
      } else {
        digits();
      }
      if (!at_end() && peek() == '.') {
        ++pos_;
        if (!digits()) return fail(start, "invalid number");
      }
      if (!at_end() && (peek() == 'e' || peek() == 'E')) {
        ++pos_;
        if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
        if (!digits()) return fail(start, "invalid number");
      }
    }
    // The token must end cleanly: "1.2.3", "0x1G" and "12abc" are all refused rather than split
    // into two values.
    if (!at_end() && (is_ident_char(peek()) || peek() == '.')) {
      return fail(start, "invalid number");
    }
    out = text_.substr(start, pos_ - start);
    return true;
  }

  // The whole identifier run is read first, so "nullx" is refused as one word instead of being
  // read as null followed by garbage.
  bool literal(JsoncNode& out) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
    const std::string_view word = text_.substr(start, pos_ - start);
    if (word == "true" || word == "false") {
      out.kind = JsoncKind::Boolean;
    } else if (word == "null") {
      out.kind = JsoncKind::Null;
    } else {
      return fail(start, fmt::format("unexpected word '{}'; expected a value", word));
    }
    out.token = word;
    return true;
  }

  std::string_view text_;
  Memory memory_;
  bool keep_;
  std::size_t pos_ = 0;
  // Offset of the first byte of the line the cursor is on.
  std::size_t line_start_ = 0;
  bool bom_ = false;
  std::size_t failure_at_ = 0;
  std::string failure_what_;
};

// ---- plain values ----


std::uint32_t hex4(std::string_view text, std::size_t at) {
  // Precondition: four hex digits start at `at`, which `string_token` has already guaranteed.
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value * 16 + hex_value(text[at + i]);
  return value;
}

// Decodes a validated string token (quotes included).
std::optional<std::string> decode_string(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  // `end` is the index of the closing quote.
  const std::size_t end = token.size() - 1;
  for (std::size_t i = 1; i < end; ++i) {
    const char c = token[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    const char escape = token[++i];
    switch (escape) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::uint32_t cp = hex4(token, i + 1);
        i += 4;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i + 6 >= end + 1 || token[i + 1] != '\\' || token[i + 2] != 'u') return std::nullopt;
          const std::uint32_t low = hex4(token, i + 3);
          if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        // The code point is handed to `append_utf8` to be written out.
        append_utf8(out, cp);
        break;
      }
      default:
        out += escape;
        break;  // quote, backslash, slash
    }
  }
  return out;
}

// Whether a validated string token decodes (its \\u escapes pair up into scalar values).
bool decodable(std::string_view token) {
  if (token.find("\\u") == std::string_view::npos) return true;
  return decode_string(token).has_value();
}

// Whether a raw member name (quoted or an identifier) decodes to `name`.
bool key_equals(std::string_view key, std::string_view name) {
  if (key.front() != '"' && key.front() != '\'') return key == name;
  const std::string_view inner = key.substr(1, key.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return inner == name;
  const auto decoded = decode_string(key);
  return decoded && *decoded == name;
}

std::optional<std::string> decode_key(std::string_view key) {
  if (key.front() == '"' || key.front() == '\'') return decode_string(key);
  return std::string(key);
}

// Positive values stay unsigned. A magnitude of exactly 2^63 is special-cased, because negating it
// as int64 would overflow. Larger negative magnitudes become doubles: -18446744073709551615 reads
// as about -1.8446744073709552e19. "-0" gives integer 0, not -0.0.
std::optional<nlohmann::json> signed_integer(std::uint64_t magnitude, bool negative) {
  if (!negative) return nlohmann::json(magnitude);
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (magnitude > kMinMagnitude) return nlohmann::json(-static_cast<double>(magnitude));
  if (magnitude == kMinMagnitude) return nlohmann::json(std::numeric_limits<std::int64_t>::min());
  return nlohmann::json(-static_cast<std::int64_t>(magnitude));
}

std::optional<nlohmann::json> read_number(std::string_view token) {
  bool negative = false;
  // The sign is stripped first because `from_chars` takes no '+', and an unsigned parse takes no
  // '-' either; the sign is applied afterwards.
  if (token.front() == '-' || token.front() == '+') {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  // Only index 1 is tested, because the parser admits an 'x' there only after a '0'.
  if (token.size() > 1 && (token[1] == 'x' || token[1] == 'X')) {
    std::uint64_t value = 0;
    double approximate = 0;
    bool overflow = false;
    for (const char c : token.substr(2)) {
      // Flags overflow before the shift would drop high bits. Sixteen hex digits still fit, but a
      // seventeenth sets the flag, and the value is then taken from the double kept alongside it.
      if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
      value = value * 16 + hex_value(c);
      approximate = approximate * 16 + hex_value(c);
    }
    if (!overflow) return signed_integer(value, negative);
    // A hex run so long that even the double overflows cannot be read, and yields nullopt.
    if (!std::isfinite(approximate)) return std::nullopt;
    return nlohmann::json(negative ? -approximate : approximate);
  }
  // Integers with no fraction or exponent are parsed exactly. One above the uint64 range fails
  // here and falls through to the double parse, so "18446744073709551616" becomes
  // 1.8446744073709552e19.
  if (token.find_first_of(".eE") == std::string_view::npos) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error == std::errc() && end == token.data() + token.size()) {
      return signed_integer(value, negative);
    }
  }
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  // A double out of range, such as 1e400, makes `from_chars` report an error, and the token is
  // unreadable.
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return nlohmann::json(negative ? -value : value);
}

// ---- trivia inspection for the edits ----

// Offset of the first line break in `trivia` outside block comments (a line comment ends at its
// line break), or npos.
std::size_t first_break(std::string_view trivia) {
  std::size_t i = 0;
  while (i < trivia.size()) {
    const char c = trivia[i];
    if (c == '\n' || c == '\r') return i;
    if (c == '/' && i + 1 < trivia.size() && trivia[i + 1] == '/') {
      i = trivia.find_first_of("\r\n", i);
      continue;
    }
    if (c == '/' && i + 1 < trivia.size() && trivia[i + 1] == '*') {
      i = trivia.find("*/", i + 2) + 2;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

// Length of `trivia` without its trailing blanks.
std::size_t trim_blanks_right(std::string_view trivia) {
  std::size_t end = trivia.size();
  while (end > 0 && (is_blank(trivia[end - 1]) || trivia[end - 1] == '\r')) --end;
  return end;
}

bool blanks_only(std::string_view text) {
  for (const char c : text) {
    if (!is_blank(c)) return false;
  }
  return true;
}

// Leading blanks of the last line of `trivia` (the text after its last '\n').
std::string_view last_line_indent(std::string_view trivia) {
  const std::size_t line = trivia.rfind('\n');
  std::string_view rest = line == std::string_view::npos ? trivia : trivia.substr(line + 1);
  std::size_t end = 0;
  while (end < rest.size() && is_blank(rest[end])) ++end;
  return rest.substr(0, end);
}

// A tab anywhere in the indentation means tabs; anything else, an empty indentation included,
// means two spaces.
std::string indent_unit(std::string_view indent) {
  return indent.find('\t') != std::string_view::npos ? "\t" : "  ";
}

// Whether the last line of `text` (before its final line break) ends inside a line comment.
bool last_line_ends_in_line_comment(std::string_view text) {
  std::size_t i = 0;
  bool in_line_comment = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      in_line_comment = false;
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      in_line_comment = true;
      const std::size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end;
      if (i == text.size() || i + 1 == text.size()) return true;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      i = text.find("*/", i + 2) + 2;
    } else {
      ++i;
    }
  }
  return in_line_comment;
}

// A lone '\r' counts as no break.
std::size_t leading_break(std::string_view text) {
  if (!text.empty() && text[0] == '\n') return 1;
  if (text.size() > 1 && text[0] == '\r' && text[1] == '\n') return 2;
  return 0;
}

std::string_view drop_final_break(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// The trivia left when an element and one comma are taken out: `left` ran up to the removed
// value, `right` ran from it to the next value or, when `closing`, to the closing bracket.
std::string join_trivia(std::string_view left, std::string_view right, bool closing) {
  std::size_t left_end = left.size();
  while (left_end > 0 && is_blank(left[left_end - 1])) --left_end;
  const std::string_view left_head = left.substr(0, left_end);
  const std::string_view left_blanks = left.substr(left_end);
  std::size_t right_start = 0;
  while (right_start < right.size() && is_blank(right[right_start])) ++right_start;
  const std::string_view right_blanks = right.substr(0, right_start);
  const std::string_view right_rest = right.substr(right_start);

  const bool left_ends_line = !left_head.empty() && left_head.back() == '\n';
  const std::size_t right_break = leading_break(right_rest);
  std::string out(left_head);
  if (left_ends_line && right_break > 0) {
    out += right_rest.substr(right_break);  // the element's whole line goes
  } else if (left_ends_line && right_rest.empty() && closing &&
             !last_line_ends_in_line_comment(left_head)) {
    out = drop_final_break(left_head);  // the bracket closes on the previous line again
  } else if (left_ends_line) {
    out += left_blanks;
    out += right_rest;
  } else if (right_break > 0) {
    out += right_rest;
  } else {
    // Inline: the blanks before the removed value stay, except before the closing bracket,
    // where the blanks that stood before the bracket do.
    out += closing ? right_blanks : left_blanks;
    out += right_rest;
  }
  return out;
}

// nlohmann's dump gives a double-quoted literal with quotes, backslashes and control characters
// escaped.
std::string quote(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// How a new object is written, taken from a sibling or from defaults.
struct ObjectStyle {
  bool multiline = true;
  std::string member_indent;  // multiline
  bool close_on_own_line = true;
  std::string close_indent;  // multiline, closing brace on its own line
  std::string open_space = " ";
  std::string separator = " ";
  std::string close_space = " ";
  std::string before_colon;
  std::string after_colon = " ";
  bool trailing_comma = false;
};

// Copies a sibling's spacing only when it is pure blanks, so comments and line breaks are never
// duplicated into new text.
std::string blanks_or(std::string_view text, std::string_view fallback) {
  return std::string(blanks_only(text) ? text : fallback);
}

// Reads the layout of an object that has at least one member. For `{ "a": 1, "b": 2 }`,
// open_space, separator and close_space are " ", before_colon is "" and after_colon is " ". The
// separator comes from the second member's `before`, which is the text after the first comma.
std::optional<ObjectStyle> style_of(const JsoncNode& object) {
  if (object.kind != JsoncKind::Object || object.members.empty()) return std::nullopt;
  const JsoncMember& first = object.members.front();
  ObjectStyle style;
  style.multiline = first.before.find('\n') != std::string_view::npos;
  if (style.multiline) {
    style.member_indent = last_line_indent(first.before);
    style.close_on_own_line = object.tail.find('\n') != std::string_view::npos;
    style.close_indent = last_line_indent(object.tail);
    // In multi-line mode this is used only when the brace shares a line with the last member.
    style.close_space = blanks_or(object.tail, "");
  } else {
    style.open_space = blanks_or(first.before, " ");
    // With one member only, a compact object ("a":1) is taken to want compact separators.
    const bool compact = first.after_colon.empty();
    style.separator = object.members.size() > 1 ? blanks_or(object.members[1].before, " ")
                                                : std::string(compact ? "" : " ");
    style.close_space = blanks_or(object.tail, " ");
  }
  style.before_colon = blanks_or(first.after_key, "");
  style.after_colon = blanks_or(first.after_colon, " ");
  // A trailing comma on the sibling's last member is copied to the new object.
  style.trailing_comma = object.members.back().comma;
  return style;
}

}  // namespace

// ---- reading ----

JsoncKind jsonc_kind(const JsoncNode& node) { return node.kind; }

std::size_t jsonc_array_size(const JsoncNode& array) { return array.elements.size(); }

// `at` throws std::out_of_range for a bad index.
const JsoncNode& jsonc_array_element(const JsoncNode& array, std::size_t index) {
  return array.elements.at(index).value;
}

// Returns nullopt when any number in the subtree cannot be represented or any string or name fails
// to decode. With duplicate names, the later member overwrites the earlier one, matching
// `jsonc_member_string`.
std::optional<nlohmann::json> jsonc_read(const JsoncNode& node) {
  switch (node.kind) {
    case JsoncKind::Null:
      return nlohmann::json(nullptr);
    case JsoncKind::Boolean:
      return nlohmann::json(node.token == "true");
    case JsoncKind::Number:
      return read_number(node.token);
    case JsoncKind::String: {
      auto text = decode_string(node.token);
      if (!text) return std::nullopt;
      return nlohmann::json(std::move(*text));
    }
    case JsoncKind::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const JsoncElement& element : node.elements) {
        auto value = jsonc_read(element.value);
        if (!value) return std::nullopt;
        out.push_back(std::move(*value));
      }
      return out;
    }
    case JsoncKind::Object: {
      nlohmann::json out = nlohmann::json::object();
      for (const JsoncMember& member : node.members) {
        auto key = decode_key(member.key);
        auto value = jsonc_read(member.value);
        if (!key || !value) return std::nullopt;
        out[*key] = std::move(*value);
      }
      return out;
    }
  }
  return std::nullopt;
}

// Accepts exactly what `jsonc_read` accepts without building values. Bare names, booleans and null
// always pass.
bool jsonc_readable(const JsoncNode& node) {
  switch (node.kind) {
    case JsoncKind::Number:
      return read_number(node.token).has_value();
    case JsoncKind::String:
      return decodable(node.token);
    case JsoncKind::Array:
      for (const JsoncElement& element : node.elements) {
        if (!jsonc_readable(element.value)) return false;
      }
      return true;
    case JsoncKind::Object:
      for (const JsoncMember& member : node.members) {
        if ((member.key.front() == '"' || member.key.front() == '\'') && !decodable(member.key)) {
          return false;
        }
        if (!jsonc_readable(member.value)) return false;
      }
      return true;
    default:
      return true;
  }
}

// Scans from the end so that the last member with the name wins. If that member is not a string,
// the result is nullopt even when an earlier duplicate is a string.
std::optional<std::string> jsonc_member_string(const JsoncNode& object, std::string_view name) {
  if (object.kind != JsoncKind::Object) return std::nullopt;
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (!key_equals(it->key, name)) continue;
    if (it->value.kind != JsoncKind::String) return std::nullopt;
    return decode_string(it->value.token);
  }
  return std::nullopt;
}

// ---- document ----

struct JsoncDocument::Impl {
  // A deque never moves its strings when it grows, so views into earlier entries stay valid while
  // edits add text.
  std::deque<std::string> arena;  // arena[0] is the source; edits add their text behind it
  // Members are destroyed in reverse order, so the tree goes before the buffer its vectors draw
  // on.
  std::pmr::monotonic_buffer_resource memory;  // the tree's lists; declared before the tree
  std::string_view lead;
  std::optional<JsoncNode> root;
  std::string_view trail;
  // Becomes "\r\n" when the source's first line break is CRLF; edits then write that newline.
  std::string newline = "\n";

  // The returned view lives as long as the document.
  std::string_view keep(std::string text) { return arena.emplace_back(std::move(text)); }
};

JsoncDocument::JsoncDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JsoncDocument::JsoncDocument(JsoncDocument&&) noexcept = default;
JsoncDocument& JsoncDocument::operator=(JsoncDocument&&) noexcept = default;
JsoncDocument::~JsoncDocument() = default;

// The text is copied into the arena first so that every view in the tree points into memory the
// document owns. Impl sits on the heap, so moving a JsoncDocument leaves the buffer's address,
// which the vectors hold, unchanged.
Result<JsoncDocument> JsoncDocument::parse(std::string_view text) {
  auto impl = std::make_unique<Impl>();
  const std::string_view source = impl->arena.emplace_back(text);
  Parser parser(source, &impl->memory, /*keep=*/true);
  if (!parser.document(impl->lead, impl->root, impl->trail)) return make_error(parser.error());
  // Only the first line break decides the newline; a file that starts with "\n" counts as LF.
  const std::size_t first_break_at = source.find('\n');
  if (first_break_at != std::string_view::npos && first_break_at > 0 &&
      source[first_break_at - 1] == '\r') {
    impl->newline = "\r\n";
  }
  return JsoncDocument(std::move(impl));
}

// Runs the same grammar without storing elements or members. An empty optional kind means the text
// holds only trivia.
Result<std::optional<JsoncKind>> JsoncDocument::check(std::string_view text) {
  Parser parser(text, std::pmr::get_default_resource(), /*keep=*/false);
  std::string_view lead;
  std::string_view trail;
  std::optional<JsoncNode> root;
  if (!parser.document(lead, root, trail)) return make_error(parser.error());
  if (!root) return std::optional<JsoncKind>();
  return std::optional<JsoncKind>(root->kind);
}

// Null when the document holds only trivia.
const JsoncNode* JsoncDocument::root() const { return impl_->root ? &*impl_->root : nullptr; }

namespace {

// Writes the fields in the order the parser split them, so an unedited subtree reproduces its
// source bytes exactly.
void render_node(const JsoncNode& node, std::string& out) {
  switch (node.kind) {
    case JsoncKind::Array:
      out += '[';
      for (const JsoncElement& element : node.elements) {
        out += element.before;
        render_node(element.value, out);
        if (element.comma) {
          out += element.comma_gap;
          out += ',';
        }
      }
      out += node.tail;
      out += ']';
      return;
    case JsoncKind::Object:
      out += '{';
      for (const JsoncMember& member : node.members) {
        out += member.before;
        out += member.key;
        out += member.after_key;
        out += ':';
        out += member.after_colon;
        render_node(member.value, out);
        if (member.comma) {
          out += member.comma_gap;
          out += ',';
        }
      }
      out += node.tail;
      out += '}';
      return;
    default:
      out += node.token;
      return;
  }
}

}  // namespace

std::string JsoncDocument::render() const {
  std::string out;
  out.reserve(impl_->arena.front().size() + 256);
  out += impl_->lead;
  if (impl_->root) render_node(*impl_->root, out);
  out += impl_->trail;
  return out;
}

// Appends an object of string members that copies the array's layout. It picks the new element's
// indentation and whether it gets its own line, moves the comma, splits the array's tail around
// the new element, and then takes member spacing from the nearest object sibling or from defaults.
// Earlier references to this array's elements may be invalidated when the vector grows.
void JsoncDocument::append_object(const JsoncNode& array_node,
                                  const std::vector<std::pair<std::string, std::string>>& members) {
  // The node belongs to this document, which owns it mutably.
  JsoncNode& array = const_cast<JsoncNode&>(array_node);
  const std::string& nl = impl_->newline;
  JsoncElement added(&impl_->memory);
  std::string indent;  // indentation of the new element's line, when it has its own line
  bool own_line = true;

  if (!array.elements.empty()) {
    JsoncElement& last = array.elements.back();
    // The last element's `before` holding a break means one element per line, so its indentation
    // is reused.
    const bool one_per_line = last.before.find('\n') != std::string_view::npos;
    indent = one_per_line ? std::string(last_line_indent(last.before))
                          : std::string(array.line_indent) + indent_unit(array.line_indent);
    // If the array ended with a trailing comma, as in "[1,]", the new element gets one too.
    added.comma = last.comma;  // keep the array's trailing-comma habit
    if (!last.comma) {
      last.comma = true;  // directly after the value, ahead of any comment
      last.comma_gap = {};
    }
    const std::string_view trailing = array.tail;
    const std::size_t line_break = first_break(trailing);
    // For "[\n  1 // one\n]" the tail is " // one\n", so the new element's `before` becomes " //
    // one\n  " and the tail keeps "\n", giving "[\n  1, // one\n  {...}\n]".
    if (line_break != std::string_view::npos) {
      // Same-line comments stay with the previous element; the new one starts the next line.
      added.before = impl_->keep(std::string(trailing.substr(0, line_break)) + nl + indent);
      array.tail = trailing.substr(line_break);
    } else {
      // No break in the tail, as in "[1, 2]". Inline arrays reuse the last element's spacing, or "
      // ", and give "[1, 2, {...}]".
      const std::size_t head = trim_blanks_right(trailing);
      std::string separator;
      if (one_per_line) {
        separator = nl + indent;
      } else {
        own_line = false;
        const std::size_t count = array.elements.size();
        separator = count > 1 ? blanks_or(array.elements[count - 1].before, " ") : " ";
      }
      added.before = impl_->keep(std::string(trailing.substr(0, head)) + separator);
      array.tail = trailing.substr(head);
    }
  } else {
    // An empty array. "[\n]" puts the object on the line above the bracket. "[]" has no break, so
    // it is opened onto lines of its own.
    const std::string_view trailing = array.tail;
    const std::size_t last_break = trailing.rfind('\n');
    if (last_break != std::string_view::npos && blanks_only(trailing.substr(last_break + 1))) {
      // The closing bracket stands on its own line: the element goes on the line above it.
      const std::string_view close_indent = trailing.substr(last_break + 1);
      indent = std::string(close_indent) + indent_unit(close_indent);
      added.before = impl_->keep(std::string(trailing.substr(0, last_break + 1)) + indent);
      array.tail = impl_->keep(nl + std::string(close_indent));
    } else {
      indent = std::string(array.line_indent) + indent_unit(array.line_indent);
      added.before =
          impl_->keep(std::string(trailing.substr(0, trim_blanks_right(trailing))) + nl + indent);
      array.tail = impl_->keep(nl + std::string(array.line_indent));
    }
  }

  ObjectStyle style;
  std::optional<ObjectStyle> sibling;
  // Searches from the end for the nearest element that is an object with members; the new element
  // is not in the vector yet.
  for (auto it = array.elements.rbegin(); it != array.elements.rend() && !sibling; ++it) {
    sibling = style_of(it->value);
  }
  if (sibling) {
    style = *sibling;
  } else {
    // With no model object, the members go on lines of their own only when the element itself has
    // its own line, one indentation unit deeper than the element.
    style.multiline = own_line;
    style.member_indent = indent + indent_unit(indent);
    style.close_indent = indent;
  }

  JsoncNode& object = added.value;
  object.kind = JsoncKind::Object;
  object.line_indent = impl_->keep(indent);
  for (std::size_t i = 0; i < members.size(); ++i) {
    JsoncMember& member = object.members.emplace_back(&impl_->memory);
    // Inline, the first member takes the opening space and later members take the separator, which
    // follows their comma.
    member.before = impl_->keep(style.multiline ? nl + style.member_indent
                                                : (i == 0 ? style.open_space : style.separator));
    member.key = impl_->keep(quote(members[i].first));
    member.after_key = impl_->keep(style.before_colon);
    member.after_colon = impl_->keep(style.after_colon);
    member.value.kind = JsoncKind::String;
    member.value.token = impl_->keep(quote(members[i].second));
    // A comma follows every member but the last, and the last too when the model object had a
    // trailing comma.
    member.comma = i + 1 < members.size() || style.trailing_comma;
  }
  object.tail = impl_->keep(style.multiline && style.close_on_own_line ? nl + style.close_indent
                                                                       : style.close_space);
  array.elements.push_back(std::move(added));
}

// `at` throws for a bad index before anything changes. The removed element's comma goes with it,
// and its surrounding trivia is merged by `join_trivia` into whichever neighbour's trivia now
// borders the gap.
void JsoncDocument::remove_element(const JsoncNode& array_node, std::size_t index) {
  JsoncNode& array = const_cast<JsoncNode&>(array_node);
  std::pmr::vector<JsoncElement>& elements = array.elements;
  JsoncElement& removed = elements.at(index);
  // Not the last element: its trivia and its comma gap merge into the next element's `before`.
  if (index + 1 < elements.size()) {
    JsoncElement& next = elements[index + 1];
    const std::string right = removed.comma
                                  ? std::string(removed.comma_gap) + std::string(next.before)
                                  : std::string(next.before);
    std::string joined = join_trivia(removed.before, right, /*closing=*/false);
    // Without a comma on either side (the missing-comma form), nothing would separate the two
    // neighbours any more: "1{...}2" must not become the number "12".
    if (joined.empty() && index > 0 && !elements[index - 1].comma) joined = " ";
    next.before = impl_->keep(std::move(joined));
  } else if (removed.comma) {
    const std::string right = std::string(removed.comma_gap) + std::string(array.tail);
    array.tail = impl_->keep(join_trivia(removed.before, right, /*closing=*/true));
  } else if (index > 0) {
    // The last element has no comma: the one before gives up its comma instead.
    JsoncElement& previous = elements[index - 1];
    const std::string left = previous.comma
                                 ? std::string(previous.comma_gap) + std::string(removed.before)
                                 : std::string(removed.before);
    previous.comma = false;
    previous.comma_gap = {};
    array.tail = impl_->keep(join_trivia(left, array.tail, /*closing=*/true));
  } else {
    array.tail = impl_->keep(join_trivia(removed.before, array.tail, /*closing=*/true));
  }
  // Erasing shifts the later elements down, so held references to them now point at different
  // elements.
  elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace thumbdeck
