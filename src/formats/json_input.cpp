#include "formats/json_input.h"

#include <utility>
#include <vector>

#include "formats/json_text.h"

namespace thumbdeck {

int max_json_depth() { return kMaxJsonDepth; }

Result<Json> parse_outside_json(std::string_view text) {
  // One pass checks the depth and the strict grammar without building anything; only a text
  // that passes is built.
  TD_TRY(check_strict_json(text));
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return make_error("not a JSON text");
  return value;
}

bool json_depth_at_most(const Json& value, int limit) {
  if (!value.is_structured()) return true;
  // One frame per open container: the next child to visit and the end.
  std::vector<std::pair<Json::const_iterator, Json::const_iterator>> stack;
  stack.emplace_back(value.cbegin(), value.cend());
  if (static_cast<int>(stack.size()) > limit) return false;
  while (!stack.empty()) {
    auto& [next, end] = stack.back();
    if (next == end) {
      stack.pop_back();
      continue;
    }
    const Json& child = *next;
    ++next;
    if (child.is_structured()) {
      stack.emplace_back(child.cbegin(), child.cend());
      if (static_cast<int>(stack.size()) > limit) return false;
    }
  }
  return true;
}

}  // namespace thumbdeck
