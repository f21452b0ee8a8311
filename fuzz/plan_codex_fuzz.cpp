// Codex CLI plans of arbitrary bytes, and the TOML editor under them: no crash or sanitizer
// report; every text that parses renders back unchanged; our parser and toml++ accept the same
// texts; every plan without conflict re-parses, plans again to itself, and removal gives the
// user's bindings back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/toml_document.h"
#include "formats/utf8.h"
#include "fuzz_support.h"
#include "plan_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto document = thumbdeck::TomlDocument::parse(input);
  if (document.ok()) {
    thumbdeck::fuzz::require(document->render() == input, "TOML text did not render back");
  }
  if (!thumbdeck::find_utf8_error(input)) {
    const thumbdeck::Status independent = thumbdeck::validate_toml(input);
    thumbdeck::fuzz::require(document.ok() == independent.ok(),
                             document.ok() ? "toml++ refuses what we accept: " + independent.error()
                                           : "we refuse what toml++ accepts: " + document.error());
  }
  thumbdeck::fuzz::require_none(
      thumbdeck::sample::check_plan_properties(thumbdeck::Profile::Codex, input));
  return 0;
}
