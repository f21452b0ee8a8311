// Claude Code's key-binding file (.claude/keybindings.json): strict JSON, an object whose
// "bindings" array holds blocks {"context": ..., "bindings": {chord: command}}. Claude Code drops
// every user binding when the file has a comment or a trailing comma, so the file is rewritten
// from its parsed value in one fixed style rather than edited in place.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "adapters/tool_formats.h"
#include "formats/json_text.h"

namespace thumbdeck::adapters {
namespace {

using nlohmann::json;

// The member `name` of `object` when it is an object holding it; nullptr otherwise.
const json* member(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(name));
  return it == object.end() ? nullptr : &*it;
}

bool is_string_equal(const json* value, std::string_view text) {
  return value && value->is_string() && value->get_ref<const json::string_t&>() == text;
}

// The conflict line when some block binds the row's chord to anything but its command.
std::optional<std::string> find_conflict(const json& blocks, const ClaudeBinding& row) {
  for (const json& block : blocks) {
    const json* chords = member(block, "bindings");
    if (!chords || !chords->is_object()) continue;
    const json* command = member(*chords, row.chord);
    if (!command || is_string_equal(command, row.command)) continue;
    const json* context = member(block, "context");
    const std::string context_name =
        context && context->is_string() ? context->get<std::string>() : "unknown";
    return fmt::format("{} is already bound in Claude context {}", row.chord, context_name);
  }
  return std::nullopt;
}

// The first block of the row's context with a "bindings" object.
json* find_block(json& blocks, std::string_view context) {
  for (json& block : blocks) {
    const json* chords = member(block, "bindings");
    if (is_string_equal(member(block, "context"), context) && chords && chords->is_object()) {
      return &block;
    }
  }
  return nullptr;
}

// Whether a parsed file already held the row's binding in the row's context.
bool holds(const json& root, const ClaudeBinding& row) {
  const json* blocks = member(root, "bindings");
  if (!blocks || !blocks->is_array()) return false;
  for (const json& block : *blocks) {
    const json* chords = member(block, "bindings");
    if (is_string_equal(member(block, "context"), row.context) && chords &&
        is_string_equal(member(*chords, row.chord), row.command)) {
      return true;
    }
  }
  return false;
}

Result<json> parse_current(std::string_view current) {
  auto root = parse_strict_json(current);
  if (!root.ok()) return make_error("Claude keybindings are not valid JSON: " + root.error());
  if (!root->is_object()) return make_error("Claude keybindings must be a JSON object");
  return root;
}

Result<std::string> serialize(const json& root) {
  auto text = write_canonical_json(root);
  if (!text.ok()) return make_error("Could not serialize Claude keybindings: " + text.error());
  return text;
}

}  // namespace

Result<BindingPlan> plan_claude(std::string_view current) {
  json root;
  if (current.empty()) {
    root = json::object(
        {{"$schema", kClaudeSchemaUrl}, {"$docs", kClaudeDocsUrl}, {"bindings", json::array()}});
  } else {
    TD_TRY_ASSIGN(root, parse_current(current));
  }
  if (!root.contains("bindings")) root["bindings"] = json::array();
  json& blocks = root["bindings"];
  if (!blocks.is_array()) return make_error("Claude `bindings` must be an array");

  BindingPlan plan;
  for (const ClaudeBinding& row : kClaudeBindings) {
    if (auto conflict = find_conflict(blocks, row)) {
      plan.conflicts.push_back(std::move(*conflict));
      continue;
    }
    json* block = find_block(blocks, row.context);
    if (!block) {
      blocks.push_back(json::object({{"context", row.context}, {"bindings", json::object()}}));
      block = &blocks.back();
    }
    json& chords = (*block)["bindings"];
    if (!chords.contains(std::string(row.chord))) chords[std::string(row.chord)] = row.command;
    plan.preview.push_back(fmt::format("{}: {} \u2192 {}", row.context, row.chord, row.command));
  }
  if (!plan.conflicts.empty()) {
    plan.content = std::string(current);
    return plan;
  }
  TD_TRY_ASSIGN(std::string text, serialize(root));
  Status reparsed = check_strict_json(text);
  if (!reparsed.ok()) {
    return make_error("Generated Claude keybindings are invalid: " + reparsed.error());
  }
  plan.content = std::move(text);
  return plan;
}

Result<std::string> remove_claude(std::string_view current, std::string_view preinstall) {
  json original;
  if (!preinstall.empty()) {
    auto parsed = parse_strict_json(preinstall);
    if (!parsed.ok()) {
      return make_error("Original Claude keybindings are not valid JSON: " + parsed.error());
    }
    original = std::move(*parsed);
  }
  TD_TRY_ASSIGN(json root, parse_current(current));
  const auto blocks = root.find("bindings");
  if (blocks == root.end() || !blocks->is_array()) {
    return make_error("Claude `bindings` must be an array");
  }
  for (const ClaudeBinding& row : kClaudeBindings) {
    if (holds(original, row)) continue;
    for (json& block : *blocks) {
      if (!is_string_equal(member(block, "context"), row.context)) continue;
      const auto chords = block.find("bindings");
      if (chords == block.end() || !chords->is_object()) continue;
      if (is_string_equal(member(*chords, row.chord), row.command)) {
        chords->erase(std::string(row.chord));
      }
    }
  }
  return serialize(root);
}

}  // namespace thumbdeck::adapters
