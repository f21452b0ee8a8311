// Gemini CLI plans of arbitrary bytes, and the JSONC editor under them: no crash or sanitizer
// report; every text that parses renders back unchanged; every plan without conflict re-parses,
// plans again to itself, and removal gives the user's bindings back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/jsonc.h"
#include "fuzz_support.h"
#include "plan_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto document = thumbdeck::JsoncDocument::parse(input);
  if (document.ok()) {
    thumbdeck::fuzz::require(document->render() == input, "JSONC text did not render back");
  }
  thumbdeck::fuzz::require_none(
      thumbdeck::sample::check_plan_properties(thumbdeck::Profile::Gemini, input));
  return 0;
}
