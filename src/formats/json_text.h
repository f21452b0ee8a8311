// Strict JSON (RFC 8259) reading and the one writing style used for files this program rewrites:
// two-space indentation, one member or element per line, a space after each colon, object
// members in ascending byte order of their names, no final line break.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"

namespace thumbdeck {

// Values nested deeper than this are refused, so that no reader or writer recurses without bound.
inline constexpr int kMaxJsonDepth = 512;

// Parses strict JSON: no comments, no trailing commas, nothing after the value (a NUL byte
// included). A UTF-8 byte order mark before the value is accepted. The error text is the parser's
// own description.
Result<nlohmann::json> parse_strict_json(std::string_view text);

// Checks that `text` is strict JSON without building a value.
Status check_strict_json(std::string_view text);

// Writes `value` in the style above. Fails only for strings that are not valid UTF-8.
Result<std::string> write_canonical_json(const nlohmann::json& value);

}  // namespace thumbdeck
