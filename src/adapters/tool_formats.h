// Inside the adapters: planning and removal for each tool's own file format.
#pragma once

#include <string>
#include <string_view>

#include "adapters/binding_plan.h"
#include "common/result.h"

namespace thumbdeck::adapters {

Result<BindingPlan> plan_claude(std::string_view current);
Result<BindingPlan> plan_gemini(std::string_view current);
Result<BindingPlan> plan_codex(std::string_view current);

Result<std::string> remove_claude(std::string_view current, std::string_view preinstall);
Result<std::string> remove_gemini(std::string_view current, std::string_view preinstall);
Result<std::string> remove_codex(std::string_view current, std::string_view preinstall);

// Whether `bytes` holds only spaces, tabs, carriage returns and line feeds (or nothing).
bool is_blank_text(std::string_view bytes);

}  // namespace thumbdeck::adapters
