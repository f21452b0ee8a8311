/*
 * Sends a binding plan to the planner for the profile's file format. The terminal profile gets one
 * error sentence, and so does any profile value outside the four cases, because the switch has no
 * default.
 */
#include "adapters/binding_plan.h"

#include "adapters/tool_formats.h"

namespace thumbdeck {

namespace adapters {

// True for empty text and for text made only of spaces, tabs, carriage returns and line feeds.
bool is_blank_text(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace adapters

Result<BindingPlan> plan_bindings(Profile profile, std::string_view current) {
  switch (profile) {
    case Profile::Claude:
      return adapters::plan_claude(current);
    case Profile::Gemini:
      return adapters::plan_gemini(current);
    case Profile::Codex:
      return adapters::plan_codex(current);
    case Profile::Terminal:
      break;
  }
  return make_error(std::string(kTerminalHasNoAdapter));
}

}  // namespace thumbdeck
