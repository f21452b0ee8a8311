// Binding removal of arbitrary bytes. The first byte picks the tool; the rest is the current
// file, or, split at the first NUL byte, the pre-installation content and the current file.
// No crash or sanitizer report; a successful removal of a Gemini or Codex file still parses
// (Claude's is rewritten from a parsed value) and removing again changes nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/binding_removal.h"
#include "formats/jsonc.h"
#include "formats/toml_document.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const thumbdeck::Profile profile = static_cast<thumbdeck::Profile>(data[0] % 3);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<std::string_view> preinstall;
  if (const std::size_t split = rest.find('\0'); split != std::string_view::npos) {
    preinstall = rest.substr(0, split);
    rest.remove_prefix(split + 1);
  }
  auto removed = thumbdeck::remove_bindings(profile, rest, preinstall);
  if (!removed.ok()) return 0;
  if (profile == thumbdeck::Profile::Gemini) {
    thumbdeck::fuzz::require(thumbdeck::JsoncDocument::parse(*removed).ok(),
                             "Gemini removal result does not parse");
  } else if (profile == thumbdeck::Profile::Codex) {
    thumbdeck::fuzz::require(thumbdeck::TomlDocument::parse(*removed).ok(),
                             "Codex removal result does not parse");
  }
  auto again = thumbdeck::remove_bindings(profile, *removed, preinstall);
  thumbdeck::fuzz::require(again.ok() && *again == *removed, "removing twice changed the text");
  return 0;
}
