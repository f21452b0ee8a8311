// The independent check of TOML text, done by toml++ (Debian's libtomlplusplus).
#include <fmt/format.h>
#include <toml++/toml.h>

#include <exception>

#include "formats/toml_document.h"

namespace thumbdeck {

Status validate_toml(std::string_view text) {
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
