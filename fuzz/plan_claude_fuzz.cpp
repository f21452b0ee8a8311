// Claude Code plans of arbitrary bytes: no crash or sanitizer report, and for every input that
// plans without conflict the text re-parses, plans again to itself, and removal gives the user's
// bindings back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "plan_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  thumbdeck::fuzz::require_none(
      thumbdeck::sample::check_plan_properties(thumbdeck::Profile::Claude, input));
  return 0;
}
