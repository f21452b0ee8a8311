// Codex CLI plans of arbitrary bytes, and the TOML editor under them: no crash or sanitizer
// report; every text that parses renders back unchanged; our parser and toml++ accept the same
// texts, apart from toml++'s documented length limits; every plan without conflict re-parses,
// plans again to itself, and removal gives the user's bindings back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/toml_document.h"
#include "formats/utf8.h"
#include "fuzz_support.h"
#include "plan_properties.h"

namespace {

// toml++ refuses a number of more than 126 characters, a float or an integer of more than 128
// digits and a time fraction of more than 64 digits. Codex CLI's reader takes them, and so does
// ours; these refusals are toml++'s limits, not a disagreement about TOML.
bool is_tomlpp_length_limit(const std::string& error) {
  for (const std::string_view limit :
       {"exceeds length limit of", "too long to identify type", "exceeds maximum precision of"}) {
    if (error.find(limit) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto document = thumbdeck::TomlDocument::parse(input);
  if (document.ok()) {
    thumbdeck::fuzz::require(document->render() == input, "TOML text did not render back");
  }
  if (!thumbdeck::find_utf8_error(input)) {
    const thumbdeck::Status independent = thumbdeck::validate_toml(input);
    const bool limit =
        document.ok() && !independent.ok() && is_tomlpp_length_limit(independent.error());
    thumbdeck::fuzz::require(limit || document.ok() == independent.ok(),
                             document.ok() ? "toml++ refuses what we accept: " + independent.error()
                                           : "we refuse what toml++ accepts: " + document.error());
  }
  thumbdeck::fuzz::require_none(
      thumbdeck::sample::check_plan_properties(thumbdeck::Profile::Codex, input));
  return 0;
}
