// Gemini CLI's key-binding file (.gemini/keybindings.json): a JSON-with-comments array of
// {"key": ..., "command": ...} objects. It is edited in place through the lossless syntax tree,
// so comments and layout stay; new elements are written as plain JSON, so a plain-JSON file
// stays plain JSON.
#include <fmt/format.h>

#include <algorithm>

#include "adapters/tool_formats.h"
#include "formats/jsonc.h"
#include "formats/utf8.h"

namespace thumbdeck::adapters {
namespace {

// What the planner needs of one array element read as a plain value: its "key" and "command"
// strings, when it is an object that has them. Elements that cannot be read have neither.
struct Entry {
  // Each field is empty when the element is not a readable object or has no string member of that
  // name.
  std::optional<std::string> key;
  std::optional<std::string> command;

  // An empty optional never equals a string, so unreadable elements never match any row.
  bool is(std::string_view wanted_key, std::string_view wanted_command) const {
    return key == wanted_key && command == wanted_command;
  }
};

std::vector<Entry> read_entries(const JsoncNode& array) {
  // There is one Entry per element at the same index. remove_gemini relies on this to remove
  // element i.
  std::vector<Entry> entries(jsonc_array_size(array));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JsoncNode& element = jsonc_array_element(array, i);
    // Non-objects and unreadable objects keep their slot but stay empty.
    if (jsonc_kind(element) != JsoncKind::Object || !jsonc_readable(element)) continue;
    entries[i].key = jsonc_member_string(element, "key");
    entries[i].command = jsonc_member_string(element, "command");
  }
  return entries;
}

// The conflict line when an element binds the row's key to another command (or to none).
std::optional<std::string> find_conflict(const std::vector<Entry>& entries,
                                         const GeminiBinding& row) {
  for (const Entry& entry : entries) {
    // A row conflicts when an element has its key and any other command, a missing one included.
    // Only the first such element is reported for each row.
    if (entry.key != row.key || entry.command == row.command) continue;
    return fmt::format("{} is already bound to {} in Gemini", row.key,
                       entry.command ? *entry.command : std::string("an unknown command"));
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
  // A blank file is read as an empty array, so a first install writes a fresh array.
  const std::string_view text = is_blank_text(current) ? std::string_view("[]") : current;
  TD_TRY_ASSIGN(JsoncDocument document, parse_array(text, "Gemini keybindings are not valid JSONC",
                                                    "Gemini keybindings must be a JSONC array"));
  const JsoncNode& root = *document.root();
  std::vector<Entry> entries = read_entries(root);

  BindingPlan plan;
  for (const GeminiBinding& row : kGeminiBindings) {
    // A conflicting row is neither added nor previewed. Planning goes on so that every conflict is
    // collected.
    if (auto conflict = find_conflict(entries, row)) {
      plan.conflicts.push_back(std::move(*conflict));
      continue;
    }
    const bool present = std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
      return entry.is(row.key, row.command);
    });
    if (!present) {
      document.append_object(
          root, {{"command", std::string(row.command)}, {"key", std::string(row.key)}});
      // The appended pair is recorded so that a later row is checked against it. A later row with
      // the same key and command counts as present, and one with the same key and another command
      // is a conflict.
      entries.push_back(Entry{std::string(row.key), std::string(row.command)});
    }
    plan.preview.push_back(fmt::format("{} \u2192 {}", row.key, row.command));
  }
  // With any conflict, the planned content is the input unchanged and every appended object is
  // dropped.
  if (!plan.conflicts.empty()) {
    plan.content = std::string(current);
    return plan;
  }
  std::string planned = document.render();
  if (auto error = find_utf8_error(planned)) {
    return make_error("Generated Gemini keybindings are not UTF-8: " + *error);
  }
  // The whole rendered text is parsed again and must still be an array.
  const auto reparsed = JsoncDocument::check(planned);
  if (!reparsed.ok())
    return make_error("Generated Gemini keybindings are invalid: " + reparsed.error());
  if (*reparsed != JsoncKind::Array)
    return make_error("Generated Gemini keybindings are not an array");
  plan.content = std::move(planned);
  return plan;
}

Result<std::string> remove_gemini(std::string_view current, std::string_view preinstall) {
  if (auto error = find_utf8_error(preinstall)) {
    return make_error("Original Gemini keybindings are not UTF-8: " + *error);
  }
  // When the original is blank or not an array, this list stays empty, and every entry matching a
  // row then counts as installed by us.
  std::vector<Entry> original;
  if (!is_blank_text(preinstall)) {
    auto before = JsoncDocument::parse(preinstall);
    if (!before.ok()) {
      return make_error("Original Gemini keybindings are not valid JSONC: " + before.error());
    }
    const JsoncNode* root = before->root();
    if (root && jsonc_kind(*root) == JsoncKind::Array) original = read_entries(*root);
  }
  if (auto error = find_utf8_error(current)) {
    return make_error("Gemini keybindings are not UTF-8: " + *error);
  }
  // Unlike plan_gemini, a blank current file is not replaced by "[]" here; parse_array decides
  // whether it can be read.
  TD_TRY_ASSIGN(JsoncDocument document,
                parse_array(current, "Gemini keybindings are not valid JSONC",
                            "Gemini keybindings must be a JSONC array"));
  const JsoncNode& root = *document.root();

  // An entry is ours when it matches one of the kGeminiBindings pairs and no element of the
  // original file held that pair. Pairs that were there before install stay, and each copy of a
  // pair of ours is removed.
  const auto installed_by_us = [&](const Entry& entry) {
    for (const GeminiBinding& row : kGeminiBindings) {
      if (!entry.is(row.key, row.command)) continue;
      return std::none_of(original.begin(), original.end(),
                          [&](const Entry& old) { return old.is(row.key, row.command); });
    }
    return false;
  };
  const std::vector<Entry> entries = read_entries(root);
  // Walking backwards keeps the indices of unvisited elements valid. With five elements, removing
  // 3 and then 1 leaves 0, 2 and 4 in place.
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (installed_by_us(entries[i])) document.remove_element(root, i);
  }
  return document.render();
}

}  // namespace thumbdeck::adapters
