// Properties every binding plan and removal must have, for any input: shared by the adapter tests
// and the fuzz targets.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "adapters/binding_plan.h"
#include "adapters/binding_removal.h"
#include "formats/json_text.h"
#include "formats/jsonc.h"
#include "formats/toml_document.h"

namespace thumbdeck::sample {

inline bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The user's bindings in a file, one descriptor each: Claude (context, chord, value), Gemini
// every array element, Codex (section, action, value) under tui.keymap. Nothing when the text does
// not parse.
inline std::optional<std::set<std::string>> user_bindings(Profile profile, std::string_view text) {
  std::set<std::string> out;
  if (blank(text)) return out;
  switch (profile) {
    case Profile::Claude: {
      auto root = parse_strict_json(text);
      if (!root.ok()) return std::nullopt;
      const auto blocks = root->find("bindings");
      if (!root->is_object() || blocks == root->end() || !blocks->is_array()) return out;
      for (const auto& block : *blocks) {
        if (!block.is_object()) continue;
        const auto context = block.find("context");
        const auto chords = block.find("bindings");
        if (chords == block.end() || !chords->is_object()) continue;
        const std::string name = context != block.end() ? context->dump() : "-";
        for (const auto& [chord, command] : chords->items()) {
          out.insert(name + "|" + chord + "|" + command.dump());
        }
      }
      return out;
    }
    case Profile::Gemini: {
      auto document = JsoncDocument::parse(text);
      if (!document.ok()) return std::nullopt;
      const JsoncNode* root = document->root();
      if (!root || jsonc_kind(*root) != JsoncKind::Array) return out;
      for (std::size_t i = 0; i < jsonc_array_size(*root); ++i) {
        const auto value = jsonc_read(jsonc_array_element(*root, i));
        out.insert(value ? value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                         : "<unreadable>");
      }
      return out;
    }
    case Profile::Codex: {
      auto document = TomlDocument::parse(text);
      if (!document.ok()) return std::nullopt;
      const TomlLookup keymap = document->find({"tui", "keymap"});
      if (keymap.outcome != TomlLookup::Outcome::Found) return out;
      for (const auto& [section, table] : keymap.entry->entries()) {
        for (const auto& [action, value] : table.entries()) {
          std::string shown = "<other>";
          if (const auto text_value = value.string_value()) shown = "\"" + std::string(*text_value);
          if (const auto strings = value.array_strings()) {
            shown = "[";
            for (const auto& s : *strings) shown += std::string(s) + ",";
          }
          out.insert(std::string(section) + "|" + std::string(action) + "|" + shown);
        }
      }
      return out;
    }
    case Profile::Terminal:
      break;
  }
  return out;
}

// The descriptors of `bindings` that are rows of the tool's binding table.
inline bool is_table_row(Profile profile, const std::string& descriptor) {
  switch (profile) {
    case Profile::Claude:
      for (const ClaudeBinding& row : kClaudeBindings) {
        if (descriptor == "\"" + std::string(row.context) + "\"|" + std::string(row.chord) + "|\"" +
                              std::string(row.command) + "\"") {
          return true;
        }
      }
      return false;
    case Profile::Gemini: {
      const auto value = nlohmann::json::parse(descriptor, nullptr, false);
      if (!value.is_object()) return false;
      const auto key = value.find("key");
      const auto command = value.find("command");
      if (key == value.end() || command == value.end()) return false;
      for (const GeminiBinding& row : kGeminiBindings) {
        if (*key == row.key && *command == row.command) return true;
      }
      return false;
    }
    case Profile::Codex:
      for (const CodexBinding& row : kCodexBindings) {
        if (descriptor == std::string(row.section) + "|" + std::string(row.action) + "|\"" +
                              std::string(row.key)) {
          return true;
        }
      }
      return false;
    case Profile::Terminal:
      break;
  }
  return false;
}

// Plans `input` and checks what must hold whenever planning succeeds: conflicts leave the input
// as it was; otherwise the text plans again to itself, and removal gives the user's bindings
// back, all of them with the input as pre-installation content, all but the table rows without.
// Returns the first property that fails.
inline std::optional<std::string> check_plan_properties(Profile profile, std::string_view input) {
  auto plan = plan_bindings(profile, input);
  if (!plan.ok()) return std::nullopt;
  if (!plan->conflicts.empty()) {
    if (plan->content != input) return "content changed although the plan has conflicts";
    return std::nullopt;
  }
  auto again = plan_bindings(profile, plan->content);
  if (!again.ok()) return "planned text does not plan again: " + again.error();
  if (!again->conflicts.empty() || again->content != plan->content) {
    return "planning the planned text changed it";
  }
  if (again->preview != plan->preview) return "planning the planned text changed the preview";

  const auto before = user_bindings(profile, input);
  if (!before) return "input does not parse for the checker";
  auto restored = remove_bindings(profile, plan->content, input);
  if (!restored.ok()) return "removal failed: " + restored.error();
  if (user_bindings(profile, *restored) != before) {
    return "removal with the input as pre-installation content did not restore its bindings";
  }
  auto cleaned = remove_bindings(profile, plan->content, std::nullopt);
  if (!cleaned.ok()) return "removal failed: " + cleaned.error();
  std::set<std::string> expected;
  for (const std::string& binding : *before) {
    if (!is_table_row(profile, binding)) expected.insert(binding);
  }
  if (user_bindings(profile, *cleaned) != expected) {
    return "removal without pre-installation content lost a user binding";
  }
  return std::nullopt;
}

}  // namespace thumbdeck::sample
