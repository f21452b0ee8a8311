// One user's key-binding file per tool for the flow and status tests: an unrelated binding
// (`marker`) that every flow must keep, and a file whose keys clash with the optimized ones.
#pragma once

#include <string>
#include <vector>

#include "domain/profile_ids.h"

namespace thumbdeck::testing {

struct ToolCase {
  Profile profile;
  std::string user_file;
  std::string marker;         // appears in the user's file and in every planned file
  std::string edited;         // what an edit turns the marker into
  std::string first_binding;  // text that appears once the optimized bindings are in
  std::string clash;          // a file the planner refuses to install into
};

inline const std::vector<ToolCase>& tool_cases() {
  static const std::vector<ToolCase> cases = {
      {Profile::Claude,
       R"({"bindings": [{"context": "Chat", "bindings": {"ctrl+e": "chat:externalEditor"}}]})",
       "ctrl+e", "ctrl+k", "chat:newline",
       R"({"bindings": [{"context": "Global", "bindings": {"alt+shift+n": "app:other"}}]})"},
      {Profile::Gemini, "// my keys\n[\n  {\"key\": \"ctrl+e\", \"command\": \"edit\"}\n]\n",
       "ctrl+e", "ctrl+k", "input.newline", R"([{"key": "f13", "command": "other"}])"},
      {Profile::Codex, "# mine\nmodel = \"o3\"\n\n[tui.keymap.editor]\nmove_left = \"ctrl+b\"\n",
       "ctrl+b", "ctrl+k", "insert_newline", "[tui.keymap.global]\nquit = \"f15\"\n"},
  };
  return cases;
}

}  // namespace thumbdeck::testing
