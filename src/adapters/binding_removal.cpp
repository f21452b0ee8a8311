/*
 * Sends a binding removal to the remover for the profile's file format. The terminal profile, and
 * any value outside the switch, gets the same error sentence as planning.
 */
#include "adapters/binding_removal.h"

#include "adapters/binding_plan.h"
#include "adapters/tool_formats.h"

namespace thumbdeck {

Result<std::string> remove_bindings(Profile profile, std::string_view current,
                                    std::optional<std::string_view> preinstall) {
  // A missing pre-installation text becomes an empty view, so the removers see "no file before
  // installation" and "empty file" the same way.
  const std::string_view before = preinstall.value_or(std::string_view());
  switch (profile) {
    case Profile::Claude:
      return adapters::remove_claude(current, before);
    case Profile::Gemini:
      return adapters::remove_gemini(current, before);
    case Profile::Codex:
      return adapters::remove_codex(current, before);
    case Profile::Terminal:
      break;
  }
  return make_error(std::string(kTerminalHasNoAdapter));
}

}  // namespace thumbdeck
