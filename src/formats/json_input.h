// JSON that comes from outside the process (the page's commands over either shell, the
// settings files) is parsed and checked here, under one nesting limit: the formats' kMaxJsonDepth
// (512). The parser itself is iterative, but copying, comparing and writing a value recurse,
// so a document nested 60,000 levels deep would overflow the stack further on.
#pragma once

#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace thumbdeck {

// The nesting limit for every JSON value from outside; the same number as the formats' own.
int max_json_depth();

// Parses strict JSON (RFC 8259, nothing after the value) into the ordered JSON type. The error
// says what was wrong: the parser's description or "nesting deeper than 512 levels at byte N".
Result<Json> parse_outside_json(std::string_view text);

// True when `value` nests no deeper than `limit` arrays and objects (a scalar is depth 0, [] is
// depth 1). Walks without recursion, and stops as soon as the limit is passed.
bool json_depth_at_most(const Json& value, int limit);

}  // namespace thumbdeck
