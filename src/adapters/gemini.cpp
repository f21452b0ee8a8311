// Gemini CLI's key-binding file (.gemini/keybindings.json): a JSON-with-comments array of
// {"key": ..., "command": ...} objects. It is edited in place through the lossless syntax tree,
// so comments and layout stay; new elements are written as plain JSON, so a plain-JSON file
// stays plain JSON.
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "adapters/tool_formats.h"
#include "formats/jsonc.h"
#include "formats/utf8.h"

namespace thumbdeck::adapters {
namespace {

using nlohmann::json;

// The string member `name` of a plain value, when it is an object holding a string there.
const std::string* string_member(const std::optional<json>& value, const char* name) {
  if (!value || !value->is_object()) return nullptr;
  const auto it = value->find(name);
  if (it == value->end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool has_key(const std::optional<json>& value, std::string_view key) {
  if (!value || !value->is_object()) return false;
  const auto it = value->find("key");
  return it != value->end() && it->is_string() && it->get_ref<const std::string&>() == key;
}

bool is_binding(const std::optional<json>& value, std::string_view key, std::string_view command) {
  const std::string* command_text = string_member(value, "command");
  return has_key(value, key) && command_text && *command_text == command;
}

std::vector<std::optional<json>> read_elements(const JsoncNode& array) {
  std::vector<std::optional<json>> values;
  values.reserve(jsonc_array_size(array));
  for (std::size_t i = 0; i < jsonc_array_size(array); ++i) {
    values.push_back(jsonc_read(jsonc_array_element(array, i)));
  }
  return values;
}

// The conflict line when an element binds the row's key to another command (or to none).
std::optional<std::string> find_conflict(const std::vector<std::optional<json>>& values,
                                         const GeminiBinding& row) {
  for (const std::optional<json>& value : values) {
    if (!has_key(value, row.key)) continue;
    const std::string* command = string_member(value, "command");
    if (command && *command == row.command) continue;
    return fmt::format("{} is already bound to {} in Gemini", row.key,
                       command ? *command : std::string("an unknown command"));
  }
  return std::nullopt;
}

Result<JsoncDocument> parse_array(std::string_view text, std::string_view parse_failure,
                                  std::string_view not_array) {
  auto document = JsoncDocument::parse(text);
  if (!document.ok()) return make_error(fmt::format("{}: {}", parse_failure, document.error()));
  const JsoncNode* root = document->root();
  if (!root || jsonc_kind(*root) != JsoncKind::Array) return make_error(std::string(not_array));
  return document;
}

}  // namespace

Result<BindingPlan> plan_gemini(std::string_view current) {
  if (auto error = find_utf8_error(current)) {
    return make_error("Gemini keybindings are not UTF-8: " + *error);
  }
  const std::string_view text = is_blank_text(current) ? std::string_view("[]") : current;
  auto document = parse_array(text, "Gemini keybindings are not valid JSONC",
                              "Gemini keybindings must be a JSONC array");
  if (!document.ok()) return make_error(document.error());
  const JsoncNode& root = *document->root();
  std::vector<std::optional<json>> values = read_elements(root);

  BindingPlan plan;
  for (const GeminiBinding& row : kGeminiBindings) {
    if (auto conflict = find_conflict(values, row)) {
      plan.conflicts.push_back(std::move(*conflict));
      continue;
    }
    const bool present = std::any_of(values.begin(), values.end(), [&](const auto& value) {
      return is_binding(value, row.key, row.command);
    });
    if (!present) {
      document->append_object(
          root, {{"command", std::string(row.command)}, {"key", std::string(row.key)}});
      values.push_back(json::object({{"command", row.command}, {"key", row.key}}));
    }
    plan.preview.push_back(fmt::format("{} \u2192 {}", row.key, row.command));
  }
  if (!plan.conflicts.empty()) {
    plan.content = std::string(current);
    return plan;
  }
  std::string planned = document->render();
  if (auto error = find_utf8_error(planned)) {
    return make_error("Generated Gemini keybindings are not UTF-8: " + *error);
  }
  auto reparsed = parse_array(planned, "Generated Gemini keybindings are invalid",
                              "Generated Gemini keybindings are not an array");
  if (!reparsed.ok()) return make_error(reparsed.error());
  plan.content = std::move(planned);
  return plan;
}

Result<std::string> remove_gemini(std::string_view current, std::string_view preinstall) {
  if (auto error = find_utf8_error(preinstall)) {
    return make_error("Original Gemini keybindings are not UTF-8: " + *error);
  }
  std::vector<std::optional<json>> original;
  if (!is_blank_text(preinstall)) {
    auto before = JsoncDocument::parse(preinstall);
    if (!before.ok()) {
      return make_error("Original Gemini keybindings are not valid JSONC: " + before.error());
    }
    const JsoncNode* root = before->root();
    if (root && jsonc_kind(*root) == JsoncKind::Array) original = read_elements(*root);
  }
  if (auto error = find_utf8_error(current)) {
    return make_error("Gemini keybindings are not UTF-8: " + *error);
  }
  auto document = parse_array(current, "Gemini keybindings are not valid JSONC",
                              "Gemini keybindings must be a JSONC array");
  if (!document.ok()) return make_error(document.error());
  const JsoncNode& root = *document->root();

  const auto installed_by_us = [&](const std::optional<json>& value) {
    for (const GeminiBinding& row : kGeminiBindings) {
      if (!is_binding(value, row.key, row.command)) continue;
      const bool user_had_it = std::any_of(original.begin(), original.end(), [&](const auto& old) {
        return is_binding(old, row.key, row.command);
      });
      return !user_had_it;
    }
    return false;
  };
  const std::vector<std::optional<json>> values = read_elements(root);
  for (std::size_t i = values.size(); i-- > 0;) {
    if (installed_by_us(values[i])) document->remove_element(root, i);
  }
  return document->render();
}

}  // namespace thumbdeck::adapters
