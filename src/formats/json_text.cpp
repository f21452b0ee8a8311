#include "formats/json_text.h"

#include <fmt/format.h>

namespace thumbdeck {
namespace {

// nlohmann-json prefixes every message with "[json.exception.<kind>.<id>] "; the rest is the
// description a user can act on.
std::string describe(const nlohmann::json::exception& error) {
  std::string_view text = error.what();
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  return std::string(text);
}

// Checks made before nlohmann-json sees the text.
//
// Depth: the nlohmann parser itself is iterative, but writing and comparing values recurse, so
// nesting beyond kMaxJsonDepth is refused; strings are skipped so brackets inside them do not
// count.
//
// NUL bytes: nlohmann-json's lexer takes a NUL byte for the end of the input, so "{}\0x" would
// read as "{}" and the bytes after it would be dropped on the next write. A raw NUL is never valid
// JSON (not as white space, and not unescaped inside a string), so the first one is an error.
std::optional<Error> prescan(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') return make_error(fmt::format("unexpected NUL byte at byte {}", i));
    if (in_string) {
      if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\0') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) {
        return make_error(
            fmt::format("nesting deeper than {} levels at byte {}", kMaxJsonDepth, i));
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<nlohmann::json> parse_strict_json(std::string_view text) {
  if (auto refused = prescan(text)) return std::move(*refused);
  try {
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                                 /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& error) {
    return make_error(describe(error));
  }
}

Status check_strict_json(std::string_view text) {
  if (auto refused = prescan(text)) return std::move(*refused);
  // A SAX run that keeps nothing validates without building the value.
  struct Checker : nlohmann::json::json_sax_t {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::json::exception& error) override {
      message = describe(error);
      return false;
    }
    std::string message;
  };
  Checker checker;
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &checker,
                                            nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return make_error(checker.message);
  return {};
}

Result<std::string> write_canonical_json(const nlohmann::json& value) {
  try {
    return value.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    return make_error(describe(error));
  }
}

}  // namespace thumbdeck
