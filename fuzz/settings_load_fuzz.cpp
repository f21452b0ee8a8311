// The settings store's reading of its file, from arbitrary bytes: no crash or sanitizer report;
// whatever is accepted is within the nesting limit, and saving it again stays proportionate to
// the file (the indentation of a deep document once made a small value save as hundreds of MB).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/json_input.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace thumbdeck;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_outside_json(input);
  if (!parsed) return 0;
  fuzz::require(json_depth_at_most(*parsed, max_json_depth()), "a value deeper than the limit");
  const std::string saved = parsed->dump(2);
  fuzz::require(saved.size() <= 1100 * (input.size() + 1), "the saved text outgrew the file");
  fuzz::require(parse_outside_json(saved).ok(), "the saved text does not read back");
  return 0;
}
