// Codex CLI's configuration file (.codex/config.toml): key maps live in tables under
// tui.keymap, one table per section, each entry an action bound to a key string or an array of
// key strings. The file holds much else, so it is edited in place through the lossless TOML
// document. toml++ checks the result as an independent reader: Codex refuses to start on a file
// it cannot read.
#include <fmt/format.h>

#include <algorithm>

#include "adapters/tool_formats.h"
#include "formats/toml_document.h"
#include "formats/utf8.h"

namespace thumbdeck::adapters {
namespace {

TomlPath binding_path(const CodexBinding& row) {
  return {"tui", "keymap", std::string(row.section), std::string(row.action)};
}

// A value matches a key when it is that string, or an array holding that string.
bool matches(const TomlEntry& entry, std::string_view key) {
  if (const auto text = entry.string_value()) return *text == key;
  if (const auto strings = entry.array_strings()) {
    return std::find(strings->begin(), strings->end(), key) != strings->end();
  }
  return false;
}

bool holds(const TomlDocument& document, const CodexBinding& row) {
  const TomlLookup lookup = document.find(binding_path(row));
  return lookup.outcome == TomlLookup::Outcome::Found && matches(*lookup.entry, row.key);
}

// Conflict lines for every other entry of the tui.keymap tables bound to the row's key.
void find_conflicts(const TomlDocument& document, const CodexBinding& row,
                    std::vector<std::string>& conflicts) {
  const TomlLookup keymap = document.find({"tui", "keymap"});
  if (keymap.outcome != TomlLookup::Outcome::Found || !keymap.entry->is_table()) return;
  for (const auto& [context, table] : keymap.entry->entries()) {
    if (!table.is_table()) continue;
    for (const auto& [name, value] : table.entries()) {
      if (context == row.section && name == row.action) continue;
      if (matches(value, row.key)) {
        conflicts.push_back(
            fmt::format("{} is already used by Codex tui.keymap.{}.{}", row.key, context, name));
      }
    }
  }
}

// Our parser and toml++ should agree on what is TOML; when ours refuses, toml++'s description
// is preferred as the independent reader's.
Result<TomlDocument> parse_document(std::string_view text, std::string_view failure) {
  if (is_blank_text(text)) return TomlDocument::empty();
  auto document = TomlDocument::parse(text);
  if (document.ok()) return document;
  Status independent = validate_toml(text);
  return make_error(
      fmt::format("{}: {}", failure, independent.ok() ? document.error() : independent.error()));
}

}  // namespace

Result<BindingPlan> plan_codex(std::string_view current) {
  if (auto error = find_utf8_error(current)) {
    return make_error("Codex config is not UTF-8: " + *error);
  }
  TD_TRY_ASSIGN(TomlDocument document, parse_document(current, "Codex config is not valid TOML"));

  BindingPlan plan;
  std::vector<const CodexBinding*> to_add;
  for (const CodexBinding& row : kCodexBindings) {
    const TomlLookup lookup = document.find(binding_path(row));
    const bool present = lookup.outcome == TomlLookup::Outcome::Found;
    if (present && !matches(*lookup.entry, row.key)) {
      plan.conflicts.push_back(fmt::format("Codex tui.keymap.{}.{} already has a different binding",
                                           row.section, row.action));
      continue;
    }
    find_conflicts(document, row, plan.conflicts);
    plan.preview.push_back(
        fmt::format("tui.keymap.{}.{} = \"{}\"", row.section, row.action, row.key));
    if (!present) to_add.push_back(&row);
  }
  if (!plan.conflicts.empty()) {
    if (!is_blank_text(current)) {
      Status independent = validate_toml(current);
      if (!independent.ok()) {
        return make_error("Codex config is not valid TOML: " + independent.error());
      }
    }
    plan.content = std::string(current);
    return plan;
  }

  for (const CodexBinding* row : to_add) {
    const TomlPath path = binding_path(*row);
    const TomlLookup lookup = document.find(path);
    if (lookup.outcome == TomlLookup::Outcome::Blocked) {
      std::string prefix = path[0];
      for (std::size_t i = 1; i <= lookup.blocked_at; ++i) prefix += "." + path[i];
      return make_error(
          fmt::format("Codex config cannot hold the binding: `{}` must be a table", prefix));
    }
    Status added = document.set_string(path, row->key);
    if (!added.ok()) return make_error("Generated Codex config is invalid: " + added.error());
  }

  std::string planned = document.render();
  if (auto error = find_utf8_error(planned)) {
    return make_error("Generated Codex config is not UTF-8: " + *error);
  }
  Status reparsed = validate_toml(planned);
  if (!reparsed.ok()) {
    // The input may already be what toml++ refuses; then that is the error to report.
    Status input = validate_toml(current);
    if (!input.ok()) return make_error("Codex config is not valid TOML: " + input.error());
    return make_error("Generated Codex config is invalid: " + reparsed.error());
  }
  plan.content = std::move(planned);
  return plan;
}

Result<std::string> remove_codex(std::string_view current, std::string_view preinstall) {
  if (auto error = find_utf8_error(preinstall)) {
    return make_error("Original Codex config is not UTF-8: " + *error);
  }
  TD_TRY_ASSIGN(const TomlDocument original,
                parse_document(preinstall, "Original Codex config is not valid TOML"));
  if (auto error = find_utf8_error(current)) {
    return make_error("Codex config is not UTF-8: " + *error);
  }
  TD_TRY_ASSIGN(TomlDocument document, parse_document(current, "Codex config is not valid TOML"));

  for (const CodexBinding& row : kCodexBindings) {
    if (holds(original, row)) continue;
    const TomlPath path = binding_path(row);
    const TomlLookup lookup = document.find(path);
    if (lookup.outcome != TomlLookup::Outcome::Found) continue;
    const auto text = lookup.entry->string_value();
    if (!text || *text != row.key) continue;  // arrays and other values stay
    auto erased = document.erase(path);
    if (!erased.ok()) return make_error("Codex config is not valid TOML: " + erased.error());
  }
  return document.render();
}

}  // namespace thumbdeck::adapters
