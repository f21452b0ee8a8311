// TOML 1.0 grammar: text to lines, keys and values, keeping every byte. The table rules (what may
// be defined where) are checked afterwards in toml_tables.cpp.
#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "formats/toml_syntax.h"
#include "formats/utf8.h"

namespace thumbdeck::toml_detail {
namespace {

// Nesting is capped so that nothing here or in toml++ (whose tables free their children
// recursively) walks an unbounded depth. A level is an array, an inline table or a part of a
// dotted key or table header, counted from the root: in "[a.b]\nc.d = [1]" the array is at level
// five.
constexpr int kMaxDepth = 256;
// A key with more parts than this fails inside key(), before key_value adds up depth, so an
// overlong key never builds a large parts vector.
constexpr std::size_t kMaxKeyParts = kMaxDepth;
// The UTF-8 byte order mark; document() keeps it as the prefix so rendering writes it back.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-';
}
// Characters that can make up a number, a boolean, a date or a time.
bool is_scalar_char(char c) { return is_bare_key_char(c) || c == '+' || c == '.' || c == ':'; }
// Control characters TOML forbids in comments and strings (tab is allowed).
bool is_forbidden_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Assumes c passed is_hex; the last branch treats anything that is not a digit or a-f as A-F.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Names the offending character for error messages. Printable ASCII is quoted, '\n' and '\r' read
// as end of line, and any other byte is given in hex, e.g. a tab is byte 0x09.
std::string describe_char(std::string_view text, std::size_t at) {
  if (at >= text.size()) return "end of input";
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == '\n' || c == '\r') return "end of line";
  if (c >= 0x21 && c < 0x7F) return fmt::format("character '{}'", static_cast<char>(c));
  return fmt::format("byte 0x{:02X}", c);
}

// ---- scalar checks ----

// Digits of `base` separated by single underscores: "1_000", not "_1", "1_" or "1__0".
bool digits_with_underscores(std::string_view text, int base) {
  // An empty run is not a number. A leading underscore fails because previous_digit starts false,
  // and the final return rejects a trailing one.
  if (text.empty()) return false;
  bool previous_digit = false;
  for (const char c : text) {
    if (c == '_') {
      if (!previous_digit) return false;
      previous_digit = false;
      continue;
    }
    // For bases up to 10, a digit runs from '0' to '0'+base-1, so base 8 takes 0-7 and base 2
    // takes 0-1.
    const bool digit = base == 16 ? is_hex(c) : (c >= '0' && c < static_cast<char>('0' + base));
    if (!digit) return false;
    previous_digit = true;
  }
  return previous_digit;
}

// Whether the magnitude written in `digits` (underscores allowed) fits `limit`.
bool fits(std::string_view digits, int base, std::uint64_t limit) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c == '_') continue;
    const auto digit = static_cast<std::uint64_t>(hex_value(c));
    // Tests value*base+digit <= limit without overflowing. With limit 9223372036854775807 and base
    // 10, the test fails as soon as value exceeds (limit-digit)/10.
    if (value > (limit - digit) / static_cast<std::uint64_t>(base)) return false;
    value = value * static_cast<std::uint64_t>(base) + digit;
  }
  return true;
}

enum class ScalarKind { Integer, Float, Boolean, DateTime, Invalid, OutOfRange };

// Whether a well-formed decimal float (sign removed) stays finite as a double; values too small
// for a double round to zero and are accepted.
bool finite_float(std::string_view body, std::size_t exponent) {
  // Underscores are removed first, because from_chars does not accept them.
  std::string digits;
  digits.reserve(body.size());
  for (const char c : body) {
    if (c != '_') digits += c;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)end;
  // Any result other than out of range counts as finite. Out of range is accepted only with a
  // negative exponent, where the value underflows towards zero: 1e-400 passes, 1e400 fails.
  if (error != std::errc::result_out_of_range) return true;
  return exponent != std::string_view::npos && body.substr(exponent + 1, 1) == "-";
}

ScalarKind classify_number(std::string_view token) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Prefixed integers (0x, 0o, 0b, with no sign) are checked for digits of their base and against
  // the largest int64. 0xFF is an Integer, and 0x8000000000000000 is OutOfRange.
  if (token.size() > 2 && token[0] == '0' &&
      (token[1] == 'x' || token[1] == 'o' || token[1] == 'b')) {
    const int base = token[1] == 'x' ? 16 : token[1] == 'o' ? 8 : 2;
    const std::string_view digits = token.substr(2);
    if (!digits_with_underscores(digits, base)) return ScalarKind::Invalid;
    return fits(digits, base, kMax) ? ScalarKind::Integer : ScalarKind::OutOfRange;
  }
  bool negative = false;
  std::string_view body = token;
  // The sign is removed but remembered, because a negative integer may reach one past the positive
  // limit: -9223372036854775808 fits.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // inf and nan are floats with or without a sign.
  if (body == "inf" || body == "nan") return ScalarKind::Float;
  const std::size_t dot = body.find('.');
  const std::size_t exponent = body.find_first_of("eE");
  // The integer part runs up to the first '.' or exponent letter; for 1.5e3 it is 1.
  const std::string_view whole = body.substr(0, std::min(dot, exponent));
  if (!digits_with_underscores(whole, 10)) return ScalarKind::Invalid;
  // TOML forbids leading zeros: 007 is invalid, while 0 and 0.5 are fine.
  if (whole.size() > 1 && whole[0] == '0') return ScalarKind::Invalid;  // leading zero
  if (dot == std::string_view::npos && exponent == std::string_view::npos) {
    // With no dot and no exponent the token is an integer: 1_000 is an Integer.
    return fits(whole, 10, negative ? kMax + 1 : kMax) ? ScalarKind::Integer
                                                       : ScalarKind::OutOfRange;
  }
  if (dot != std::string_view::npos) {
    // An exponent before the dot, as in 1e5.0, is invalid. The fraction is the text between the
    // dot and the exponent, or up to the end when there is no exponent.
    if (exponent != std::string_view::npos && exponent < dot) return ScalarKind::Invalid;
    const std::string_view fraction = body.substr(
        dot + 1, exponent == std::string_view::npos ? std::string_view::npos : exponent - dot - 1);
    if (!digits_with_underscores(fraction, 10)) return ScalarKind::Invalid;
  }
  if (exponent != std::string_view::npos) {
    std::string_view power = body.substr(exponent + 1);
    // The exponent may carry one sign. 1e+5 and 1e-5 both pass, while 1e is invalid.
    if (!power.empty() && (power[0] == '+' || power[0] == '-')) power.remove_prefix(1);
    if (!digits_with_underscores(power, 10)) return ScalarKind::Invalid;
  }
  return finite_float(body, exponent) ? ScalarKind::Float : ScalarKind::OutOfRange;
}

// Reads two digits starting at at. The value goes out before it is checked against max, so callers
// can test a lower bound themselves.
bool two_digits(std::string_view text, std::size_t at, int max, int* out = nullptr) {
  if (at + 2 > text.size() || !is_digit(text[at]) || !is_digit(text[at + 1])) return false;
  const int value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  if (out) *out = value;
  return value <= max;
}

bool is_date(std::string_view text) {
  // Accepts only YYYY-MM-DD. Month 01-12 and day 01-31 are checked, then the day is capped by the
  // month's length with Gregorian leap years: 2024-02-29 passes, while 2023-02-29 and 1900-02-29
  // fail.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (const std::size_t i : {0, 1, 2, 3}) {
    if (!is_digit(text[i])) return false;
  }
  const int year =
      (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  int month = 0;
  int day = 0;
  if (!two_digits(text, 5, 12, &month) || !two_digits(text, 8, 31, &day)) return false;
  if (month < 1 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// HH:MM:SS with an optional fraction, then, when `offset_allowed`, an optional offset.
bool is_time(std::string_view text, bool offset_allowed) {
  // The hour must be 00-23 and the minutes and seconds 00-59. A '.' must be followed by at least
  // one digit.
  if (text.size() < 8 || text[2] != ':' || text[5] != ':') return false;
  if (!two_digits(text, 0, 23) || !two_digits(text, 3, 59) || !two_digits(text, 6, 59)) {
    return false;
  }
  std::size_t at = 8;
  if (at < text.size() && text[at] == '.') {
    const std::size_t first = ++at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == first) return false;
  }
  if (at == text.size()) return true;
  if (!offset_allowed) return false;
  const std::string_view offset = text.substr(at);
  // An offset is Z, z, or a sign followed by HH:MM.
  if (offset == "Z" || offset == "z") return true;
  return offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && offset[3] == ':' &&
         two_digits(offset, 1, 23) && two_digits(offset, 4, 59);
}

bool is_date_time(std::string_view token) {
  // Dispatches by shape. A colon at index 2 means a local time with no offset, and length 10 means
  // a date. Anything else must be a date, a separator (T, t or space), then a time that may carry
  // an offset, e.g. 1979-05-27T07:32:00Z.
  if (token.size() >= 3 && token[2] == ':') return is_time(token, false);
  if (token.size() == 10) return is_date(token);
  if (token.size() < 19) return false;
  const char separator = token[10];
  if (separator != 'T' && separator != 't' && separator != ' ') return false;
  return is_date(token.substr(0, 10)) && is_time(token.substr(11), true);
}

// A recursive-descent parser with one cursor, pos_. Each rule returns false after recording its
// failure through fail(), and document() turns that into the error. Items and values are allocated
// in the arena, and every view points into the source or into arena strings.
class Parser {
 public:
  Parser(std::string_view text, Arena& arena) : text_(text), arena_(arena) {}

  // Whether the text failed on a nesting limit rather than on the grammar.
  bool over_limit() const { return over_limit_; }

  Result<ParsedText> document() {
    ParsedText parsed;
    // A byte order mark at the start is skipped and kept as the prefix, so render writes it back.
    if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      pos_ = kByteOrderMark.size();
      parsed.prefix = text_.substr(0, pos_);
    }
    // The line break style is taken from the first break only: "\r\n" when a '\r' precedes it,
    // otherwise newline keeps its default.
    const std::size_t first_break = text_.find('\n');
    if (first_break != std::string_view::npos && first_break > 0 &&
        text_[first_break - 1] == '\r') {
      parsed.newline = "\r\n";
    }
    // One item per line. Each statement consumes its own line break, so the loop ends exactly at
    // the end of the text, and an empty text gives no items.
    while (pos_ < text_.size()) {
      Item* item = arena_.new_item();
      if (!statement(*item)) return error();
      parsed.items.push_back(item);
    }
    return parsed;
  }

 private:
  Error error() const {
    return make_error(fmt::format("{} at {}", failure_what_, locate(text_, failure_at_)));
  }
  bool fail(std::size_t at, std::string what) {
    failure_at_ = at;
    failure_what_ = std::move(what);
    return false;
  }
  bool fail_limit(std::size_t at, std::string what) {
    // Marks the failure as caused by a nesting limit, so callers can tell it apart from a grammar
    // error.
    over_limit_ = true;
    return fail(at, std::move(what));
  }
  bool at_end() const { return pos_ >= text_.size(); }
  // No bounds check; callers test at_end() first.
  char peek() const { return text_[pos_]; }
  bool next_is(std::string_view what) const { return text_.substr(pos_, what.size()) == what; }

  std::string_view blanks() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // A '#' comment up to (not including) the line break.
  bool comment() {
    // Skips the '#'. The comment stops before "\n" or "\r\n"; a lone '\r' is a forbidden control
    // character and fails.
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '\n') {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') break;
      if (is_forbidden_control(c)) return fail(pos_, "control character in comment");
      ++pos_;
    }
    return true;
  }

  // A line break, or the end of the text.
  bool line_end(std::string_view& newline) {
    // The last line may end without a break. newline is then empty, which insert() in the document
    // checks for.
    if (at_end()) {
      newline = {};
      return true;
    }
    if (peek() == '\n') {
      newline = text_.substr(pos_++, 1);
      return true;
    }
    if (next_is("\r\n")) {
      newline = text_.substr(pos_, 2);
      pos_ += 2;
      return true;
    }
    // A lone '\r', or anything left after a value, ends up here: "a = 1 2" fails at the '2'.
    return fail(pos_, fmt::format("unexpected {}; expected the end of the line",
                                  describe_char(text_, pos_)));
  }

  // Blanks, an optional comment, then the line break.
  bool statement_end(Item& item) {
    // trail covers the blanks plus the comment, so render can write them back as one piece.
    const std::size_t start = pos_;
    blanks();
    if (!at_end() && peek() == '#' && !comment()) return false;
    item.trail = text_.substr(start, pos_ - start);
    return line_end(item.newline);
  }

  bool statement(Item& item) {
    item.offset = pos_;
    item.indent = blanks();
    // Empty and comment-only lines become Blank items; their indent and trail still hold every
    // byte.
    if (at_end() || peek() == '\n' || peek() == '\r' || peek() == '#') {
      item.kind = Item::Kind::Blank;
      return statement_end(item);
    }
    if (peek() == '[') return header(item) && statement_end(item);
    item.kind = Item::Kind::KeyValue;
    // Keys in a section start at the section's depth, so a header's parts count toward the nesting
    // limit of the values under it.
    return key_value(item.key, item.equals, item.value, section_depth_) && statement_end(item);
  }

  bool header(Item& item) {
    const std::size_t start = pos_;
    // "[[" opens an array-of-tables header, which must then close with "]]".
    const bool array = next_is("[[");
    item.kind = array ? Item::Kind::ArrayTable : Item::Kind::Table;
    pos_ += array ? 2 : 1;
    blanks();
    if (!key(item.key)) return false;
    blanks();
    if (!next_is(array ? "]]" : "]")) {
      return fail(pos_, fmt::format("unexpected {}; expected '{}' to close the table header",
                                    describe_char(text_, pos_), array ? "]]" : "]"));
    }
    pos_ += array ? 2 : 1;
    item.header = text_.substr(start, pos_ - start);
    // Key lines that follow belong to this section until the next header, so their depth starts at
    // this header's part count.
    section_depth_ = static_cast<int>(item.key.parts.size());
    return true;
  }

  // `depth`: the level of the table holding the key (the root is level 0).
  bool key_value(Key& key_out, std::string_view& equals, Value*& value_out, int depth) {
    const std::size_t key_start = pos_;
    if (!key(key_out)) return false;
    // In [a.b], the line c.d = [1] brings depth to 2+2 = 4; value() then counts the array's
    // contents one level deeper.
    depth += static_cast<int>(key_out.parts.size());
    if (depth > kMaxDepth) return fail_limit(key_start, depth_text());
    const std::size_t start = pos_;
    blanks();
    if (at_end() || peek() != '=') {
      return fail(pos_, fmt::format("unexpected {}; expected '=' after the key",
                                    describe_char(text_, pos_)));
    }
    ++pos_;
    blanks();
    // equals holds the blanks on both sides of '=', e.g. " = " or "=", so an edit can copy a
    // neighbour's spelling.
    equals = text_.substr(start, pos_ - start);
    value_out = arena_.new_value();
    return value(*value_out, depth);
  }

  bool key(Key& out) {
    const std::size_t start = pos_;
    std::size_t end = pos_;
    for (;;) {
      std::string_view part;
      // Blanks are allowed around the dots, as in a . b.
      if (!simple_key(part)) return false;
      if (out.parts.size() == kMaxKeyParts) {
        return fail_limit(start, fmt::format("key of more than {} dotted parts", kMaxKeyParts));
      }
      out.parts.push_back(part);
      end = pos_;
      blanks();
      if (at_end() || peek() != '.') break;
      ++pos_;
      blanks();
    }
    // Blanks read while looking for a dot are given back, so raw ends at the last part: for "a . b
    // = 1", raw is "a . b". Blanks before '=' or ']' are then left for equals or the header.
    pos_ = end;
    out.raw = text_.substr(start, end - start);
    return true;
  }

  bool simple_key(std::string_view& out) {
    if (at_end()) return fail(pos_, "unexpected end of input; expected a key");
    if (peek() == '"') {
      // Triple quotes are refused here, before basic_string would read them as an empty string
      // followed by a stray quote.
      if (next_is("\"\"\"")) return fail(pos_, "a multi-line string cannot be a key");
      return basic_string(out);
    }
    if (peek() == '\'') {
      if (next_is("'''")) return fail(pos_, "a multi-line string cannot be a key");
      return literal_string(out);
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_bare_key_char(text_[pos_])) ++pos_;
    if (pos_ == start) {
      return fail(pos_, fmt::format("unexpected {}; expected a key", describe_char(text_, pos_)));
    }
    out = text_.substr(start, pos_ - start);
    return true;
  }

  bool value(Value& out, int depth) {
    // The check runs at every value, so each array nested in another counts one more level.
    if (depth > kMaxDepth) return fail_limit(pos_, depth_text());
    if (at_end()) return fail(pos_, "unexpected end of input; expected a value");
    const std::size_t start = pos_;
    const char c = peek();
    bool ok = false;
    if (c == '"') {
      out.kind = Value::Kind::String;
      ok = next_is("\"\"\"") ? multiline_basic_string(out.text) : basic_string(out.text);
    } else if (c == '\'') {
      out.kind = Value::Kind::String;
      ok = next_is("'''") ? multiline_literal_string(out.text) : literal_string(out.text);
    } else if (c == '[') {
      out.kind = Value::Kind::Array;
      ok = array(out, depth);
    } else if (c == '{') {
      out.kind = Value::Kind::InlineTable;
      // Returns directly without storing raw, because render_value rebuilds an inline table from
      // its entries.
      return inline_table(out, depth);
    } else if (is_scalar_char(c)) {
      ok = scalar(out);
    } else {
      return fail(pos_, fmt::format("unexpected {}; expected a value", describe_char(text_, pos_)));
    }
    if (!ok) return false;
    // raw is the exact source text of the value, which render_value writes back unchanged.
    out.raw = text_.substr(start, pos_ - start);
    return true;
  }

  bool scalar(Value& out) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_scalar_char(text_[pos_])) ++pos_;
    // A date and a time may be separated by a space.
    if (pos_ - start == 10 && pos_ + 2 < text_.size() && text_[pos_] == ' ' &&
        is_digit(text_[pos_ + 1]) && is_digit(text_[pos_ + 2]) &&
        is_date(text_.substr(start, 10))) {
      // The space is taken only after a valid 10-character date followed by two digits. So
      // 1979-05-27 07:32:00 is one token, while 1979-05-27 # note stays a date.
      ++pos_;
      while (pos_ < text_.size() && is_scalar_char(text_[pos_])) ++pos_;
    }
    const std::string_view token = text_.substr(start, pos_ - start);
    // Tried in order: booleans, then dates and times, then numbers. Anything else, such as truee,
    // is an invalid value.
    if (token == "true" || token == "false") {
      out.kind = Value::Kind::Boolean;
      return true;
    }
    if (is_date_time(token)) {
      out.kind = Value::Kind::DateTime;
      return true;
    }
    switch (classify_number(token)) {
      case ScalarKind::Integer:
        out.kind = Value::Kind::Integer;
        return true;
      case ScalarKind::Float:
        out.kind = Value::Kind::Float;
        return true;
      case ScalarKind::OutOfRange:
        // Out-of-range numbers get their own message, e.g. for 9223372036854775808.
        return fail(start, fmt::format("number '{}' is out of range", token));
      default:
        return fail(start, fmt::format("invalid value '{}'", token));
    }
  }

  bool array(Value& out, int depth) {
    // open is kept so that an unterminated array is reported at its '['.
    const std::size_t open = pos_++;
    for (;;) {
      if (!array_space()) return false;
      if (at_end()) return fail(open, "unterminated array; expected ']'");
      if (peek() == ']') break;
      Value* element = arena_.new_value();
      if (!value(*element, depth + 1)) return false;
      out.elements.push_back(element);
      if (!array_space()) return false;
      if (at_end()) return fail(open, "unterminated array; expected ']'");
      // A trailing comma is allowed in arrays: after the ',' the loop finds ']' and stops.
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') break;
      return fail(pos_, fmt::format("unexpected {}; expected ',' or ']' in the array",
                                    describe_char(text_, pos_)));
    }
    ++pos_;
    return true;
  }

  // Blanks, line breaks and comments between array elements.
  bool array_space() {
    // Arrays may span lines and hold comments; inline tables allow only blanks between their
    // parts.
    for (;;) {
      blanks();
      if (at_end()) return true;
      if (peek() == '\n') {
        ++pos_;
      } else if (next_is("\r\n")) {
        pos_ += 2;
      } else if (peek() == '#') {
        if (!comment()) return false;
      } else {
        return true;
      }
    }
  }

  bool inline_table(Value& out, int depth) {
    const std::size_t open = pos_++;
    // A { } holding only blanks keeps them in empty_inside, so it renders as written.
    std::string_view before = blanks();
    if (!at_end() && peek() == '}') {
      out.empty_inside = before;
      ++pos_;
      return true;
    }
    for (;;) {
      InlineEntry& entry = out.entries.emplace_back();
      entry.before = before;
      if (!key_value(entry.key, entry.equals, entry.value, depth)) return false;
      // after holds the blanks before ',' or '}', and before holds those after the preceding '{'
      // or ','. render_value writes them back in that order.
      entry.after = blanks();
      if (at_end()) return fail(open, "unterminated inline table; expected '}'");
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      if (peek() != ',') {
        return fail(pos_, fmt::format("unexpected {}; expected ',' or '}}' in the inline table",
                                      describe_char(text_, pos_)));
      }
      entry.comma = true;
      ++pos_;
      // Blanks after a comma become the next entry's before. A '}' right after them is a trailing
      // comma, which TOML forbids in inline tables.
      before = blanks();
      if (!at_end() && peek() == '}') {
        return fail(pos_, "trailing comma in an inline table");
      }
    }
  }

  // ---- strings ----

  // An escape sequence after '\' at pos_ (pointing at the backslash); appends the character.
  bool escape(std::string& out) {
    const std::size_t start = pos_;
    // A backslash as the last byte of the text leaves the string unterminated.
    if (pos_ + 1 >= text_.size()) return fail(start, "unterminated string");
    const char c = text_[pos_ + 1];
    pos_ += 2;
    switch (c) {
      case 'b':
        out += '\b';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'r':
        out += '\r';
        return true;
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case 'u':
      case 'U': {
        const std::size_t count = c == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        for (std::size_t i = 0; i < count; ++i) {
          if (pos_ >= text_.size() || !is_hex(text_[pos_])) {
            return fail(start, "invalid unicode escape in string");
          }
          cp = cp * 16 + static_cast<std::uint32_t>(hex_value(text_[pos_++]));
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
          return fail(start, "unicode escape is not a scalar value");
        }
        append_utf8(out, cp);
        return true;
      }
      default:
        return fail(start, "invalid escape in string");
    }
  }

  // The decoded text: a view of the source when nothing needed decoding.
  std::string_view finish(std::size_t content_start, std::size_t content_end, bool decoded,
                          std::string& buffer) {
    // A string without escapes is a view of the source. With escapes, the decoded buffer is moved
    // into the arena so the view stays valid.
    if (!decoded) return text_.substr(content_start, content_end - content_start);
    return arena_.keep(std::move(buffer));
  }

  bool basic_string(std::string_view& out) {
    const std::size_t start = pos_++;
    std::string buffer;
    bool decoded = false;
    // run marks where the plain text since the last escape begins. It is copied into buffer only
    // when an escape appears, so strings without escapes are never copied.
    std::size_t run = pos_;
    for (;;) {
      // A basic string must close on its own line; only multi-line strings may span lines.
      if (at_end() || peek() == '\n' || next_is("\r\n")) return fail(start, "unterminated string");
      const char c = peek();
      if (c == '"') break;
      if (c == '\\') {
        buffer.append(text_.substr(run, pos_ - run));
        decoded = true;
        if (!escape(buffer)) return false;
        run = pos_;
        continue;
      }
      if (is_forbidden_control(static_cast<unsigned char>(c))) {
        return fail(pos_, "control character in string");
      }
      ++pos_;
    }
    buffer.append(text_.substr(run, pos_ - run));
    out = finish(start + 1, pos_, decoded, buffer);
    ++pos_;
    return true;
  }

  bool literal_string(std::string_view& out) {
    const std::size_t start = pos_++;
    for (;;) {
      if (at_end() || peek() == '\n' || next_is("\r\n")) return fail(start, "unterminated string");
      if (peek() == '\'') break;
      if (is_forbidden_control(static_cast<unsigned char>(peek()))) {
        return fail(pos_, "control character in string");
      }
      ++pos_;
    }
    // Literal strings have no escapes, so the result is always a view of the source between the
    // quotes.
    out = text_.substr(start + 1, pos_ - start - 1);
    ++pos_;
    return true;
  }

  // A line break inside a multi-line string; returns its length (0 when none).
  std::size_t line_break_here() const {
    if (!at_end() && peek() == '\n') return 1;
    if (next_is("\r\n")) return 2;
    return 0;
  }

  // Closing quotes of a multi-line string: 3 to 5 `quote` characters, of which all but the last
  // three belong to the content. Returns how many belong to the content, or -1 if not a close.
  int closing_quotes(char quote) const {
    std::size_t run = 0;
    while (pos_ + run < text_.size() && text_[pos_ + run] == quote && run < 5) ++run;
    // Runs longer than five are cut at five. For content a followed by five quotes, the result is
    // 2, so two quotes join the content.
    return run >= 3 ? static_cast<int>(run) - 3 : -1;
  }

  bool multiline_basic_string(std::string_view& out) {
    const std::size_t start = pos_;
    pos_ += 3;
    pos_ += line_break_here();  // a line break right after the opening quotes is trimmed
    std::string buffer;
    for (;;) {
      if (at_end()) return fail(start, "unterminated multi-line string");
      const int extra = closing_quotes('"');
      if (extra >= 0) {
        // Quotes beyond the closing three belong to the content: four quotes in a row add one
        // quote to it.
        buffer.append(static_cast<std::size_t>(extra), '"');
        pos_ += static_cast<std::size_t>(extra) + 3;
        break;
      }
      const char c = peek();
      if (const std::size_t length = line_break_here(); length > 0) {
        // Line breaks in the content become "\n" even when the source uses "\r\n"; the raw text
        // that value() stores keeps the original bytes.
        buffer += '\n';
        pos_ += length;
      } else if (c == '\\') {
        // A backslash ending a line drops the break and all blanks and breaks that follow.
        std::size_t at = pos_ + 1;
        while (at < text_.size() && is_blank(text_[at])) ++at;
        // Only a backslash followed by blanks and then a line break trims; a backslash followed by
        // anything else starts an escape.
        if (at < text_.size() && (text_[at] == '\n' || text_.substr(at, 2) == "\r\n")) {
          pos_ = at;
          while (!at_end() && (is_blank(peek()) || line_break_here() > 0)) {
            pos_ += is_blank(peek()) ? 1 : line_break_here();
          }
        } else if (!escape(buffer)) {
          return false;
        }
      } else if (is_forbidden_control(static_cast<unsigned char>(c))) {
        return fail(pos_, "control character in string");
      } else {
        buffer += c;
        ++pos_;
      }
    }
    // A multi-line string is always copied into the arena, because its line breaks are normalised.
    out = arena_.keep(std::move(buffer));
    return true;
  }

  bool multiline_literal_string(std::string_view& out) {
    const std::size_t start = pos_;
    pos_ += 3;
    pos_ += line_break_here();
    std::string buffer;
    for (;;) {
      if (at_end()) return fail(start, "unterminated multi-line string");
      const int extra = closing_quotes('\'');
      if (extra >= 0) {
        buffer.append(static_cast<std::size_t>(extra), '\'');
        pos_ += static_cast<std::size_t>(extra) + 3;
        break;
      }
      if (const std::size_t length = line_break_here(); length > 0) {
        buffer += '\n';
        pos_ += length;
        continue;
      }
      if (is_forbidden_control(static_cast<unsigned char>(peek()))) {
        return fail(pos_, "control character in string");
      }
      buffer += peek();
      ++pos_;
    }
    out = arena_.keep(std::move(buffer));
    return true;
  }

  static std::string depth_text() {
    return fmt::format("nesting deeper than {} levels", kMaxDepth);
  }

  std::string_view text_;
  Arena& arena_;
  // Set by each header to its number of key parts.
  int section_depth_ = 0;  // the level of the table the current section's keys go into
  bool over_limit_ = false;
  std::size_t pos_ = 0;
  std::size_t failure_at_ = 0;
  std::string failure_what_;
};

}  // namespace

// over_limit, when given, tells the caller whether a failure came from a nesting limit rather than
// from the grammar.
Result<ParsedText> parse_syntax(std::string_view text, Arena& arena, bool* over_limit) {
  Parser parser(text, arena);
  auto parsed = parser.document();
  if (over_limit) *over_limit = parser.over_limit();
  return parsed;
}

void render_value(const Value& value, std::string& out) {
  // Non-inline values are written from their raw source text. Inline tables are rebuilt from their
  // entries, so edits to those entries show up.
  if (value.kind != Value::Kind::InlineTable) {
    out += value.raw;
    return;
  }
  out += '{';
  for (const InlineEntry& entry : value.entries) {
    out += entry.before;
    out += entry.key.raw;
    out += entry.equals;
    render_value(*entry.value, out);
    out += entry.after;
    if (entry.comma) out += ',';
  }
  // empty_inside is written only when there are no entries, so clearing it when the last entry is
  // removed renders {}.
  if (value.entries.empty()) out += value.empty_inside;
  out += '}';
}

std::string render_value(const Value& value) {
  std::string out;
  render_value(value, out);
  return out;
}

}  // namespace thumbdeck::toml_detail
