// The independent check of TOML text, done by toml++ (Debian's libtomlplusplus).
//
// toml++ builds and frees its tables recursively and has no limit on the parts of a dotted key, so
// one key of 40,000 parts overflows the stack. Text beyond the nesting limit of our own reader is
// refused before toml++ sees it.
#include <fmt/format.h>
#include <toml++/toml.h>

#include <exception>

#include "formats/toml_document.h"
#include "formats/toml_syntax.h"

namespace thumbdeck {

Status validate_toml(std::string_view text) {
  toml_detail::Arena arena;
  bool over_limit = false;
  auto syntax = toml_detail::parse_syntax(text, arena, &over_limit);
  if (over_limit) return make_error(syntax.error());
  try {
    const toml::table parsed = toml::parse(text);
    (void)parsed;
    return {};
  } catch (const toml::parse_error& error) {
    const toml::source_position where = error.source().begin;
    return make_error(
        fmt::format("{} at line {}, column {}", error.description(), where.line, where.column));
  } catch (const std::exception& error) {
    return make_error(error.what());
  }
}

}  // namespace thumbdeck
