/*
 * Describes, as data, the JSON records the backend sends the page. Each RecordSpec lists its
 * fields, and each field has a Shape: a kind, nullability, an item shape, a literal set or a
 * nested record. Each spec is built once, in a function-local static. The same specs serve two
 * ends: typescript_of and typescript_union render them as type text, with all_records and
 * all_literal_sets listing what there is to render. record_problems walks a JSON value against a
 * spec and collects one path-tagged message per mismatch instead of stopping at the first.
 */
#include "commands/wire_records.h"

#include <algorithm>
#include <utility>

#include "domain/profile_ids.h"
#include "platform/input_service.h"

namespace thumbdeck::wire {
namespace {

const LiteralSet& adapter_modes() {
  // A named set: typescript_of writes its name for the field and all_literal_sets returns it; the
  // empty note adds no text.
  static const LiteralSet set{"AdapterModeId",
                              {std::string(adapter_mode_id(AdapterMode::Native)),
                               std::string(adapter_mode_id(AdapterMode::Optimized))},
                              ""};
  return set;
}

const LiteralSet& terminal_variants() {
  // Built from kAllTerminalVariants, so the set follows that list instead of repeating its ids.
  static const LiteralSet set = [] {
    LiteralSet built{"TerminalVariantId", {}, ""};
    for (const TerminalVariant variant : kAllTerminalVariants) {
      built.members.emplace_back(terminal_variant_id(variant));
    }
    return built;
  }();
  return set;
}

const LiteralSet& input_path_settings() {
  static const LiteralSet set{
      "InputPathSetting",
      {"automatic", "x11", "wayland", "uinput"},
      "A stored choice of input path; automatic lets the backend pick for the desktop."};
  return set;
}

const LiteralSet& input_paths() {
  static const LiteralSet set = [] {
    // The empty name makes this set anonymous, so typescript_of writes its union inline and
    // all_literal_sets skips it.
    LiteralSet built{"", {}, ""};
    for (const InputPath path :
         {InputPath::None, InputPath::X11, InputPath::WaylandVirtualKeyboard, InputPath::Uinput}) {
      // The members come from input_path_id, the same function get_input_path uses for its "path"
      // value, so the spec accepts exactly the ids that command can send for these four paths.
      built.members.emplace_back(input_path_id(path));
    }
    return built;
  }();
  return set;
}

const char* json_type_name(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  // is_number holds for integer and floating values alike, so both report "number"; anything not
  // matched above is reported as "object".
  if (value.is_number()) return "number";
  if (value.is_string()) return "string";
  if (value.is_array()) return "array";
  return "object";
}

// Declared ahead because check_record and check_shape call each other for nested records.
void check_shape(const Shape& shape, const Json& value, const std::string& path,
                 std::vector<std::string>& problems);

void check_record(const RecordSpec& spec, const Json& value, const std::string& path,
                  std::vector<std::string>& problems) {
  // A non-object gives one problem and no field checks: a string given for WindowContext reads
  // "WindowContext: string where WindowContext wants an object".
  if (!value.is_object()) {
    problems.push_back(path + ": " + json_type_name(value) + " where " + spec.name +
                       " wants an object");
    return;
  }
  for (const FieldSpec& field : spec.fields) {
    const auto found = value.find(field.key);
    if (found == value.end()) {
      // A missing optional field is not a problem; a present one is checked like any other field.
      if (!field.optional) problems.push_back(path + "." + field.key + ": missing");
      continue;
    }
    check_shape(field.shape, *found, path + "." + field.key, problems);
  }
  // Every key the spec does not declare is reported too, so an extra key fails the check as a
  // missing one does.
  for (const auto& [key, member] : value.items()) {
    const bool described = std::any_of(spec.fields.begin(), spec.fields.end(),
                                       [&](const FieldSpec& f) { return f.key == key; });
    if (!described) problems.push_back(path + "." + key + ": not in " + spec.name);
  }
}

// Only the JSON type is checked here; literal membership, items and nested fields are checked
// afterwards in check_shape.
bool matches_scalar(Shape::Kind kind, const Json& value) {
  switch (kind) {
    case Shape::Kind::Boolean:
      return value.is_boolean();
    case Shape::Kind::Number:
      return value.is_number();
    case Shape::Kind::Text:
    case Shape::Kind::Literals:
      return value.is_string();
    case Shape::Kind::Array:
      return value.is_array();
    case Shape::Kind::Map:
    case Shape::Kind::Record:
      return value.is_object();
    case Shape::Kind::Unknown:
      return true;
  }
  // Reached only for a kind outside the enumerators above.
  return false;
}

void check_shape(const Shape& shape, const Json& value, const std::string& path,
                 std::vector<std::string>& problems) {
  // null passes for a nullable shape and for Unknown; for any other shape it falls through and is
  // reported as the wrong type.
  if (value.is_null() && (shape.nullable || shape.kind == Shape::Kind::Unknown)) return;
  // A wrong type stops here, so the deeper checks below only ever see values of the right type.
  if (!matches_scalar(shape.kind, value)) {
    problems.push_back(path + ": " + json_type_name(value) + " where " + typescript_of(shape) +
                       " is declared");
    return;
  }
  switch (shape.kind) {
    case Shape::Kind::Literals: {
      const auto& members = shape.literals->members;
      // With inputPath set to "mir" this reports SystemSettings.inputPath: "mir" is not one of
      // "automatic" | "x11" | "wayland" | "uinput".
      if (std::find(members.begin(), members.end(), value.get<std::string>()) == members.end()) {
        problems.push_back(path + ": \"" + value.get<std::string>() + "\" is not one of " +
                           typescript_union(*shape.literals));
      }
      return;
    }
    case Shape::Kind::Array:
      // Each item is checked against the single item shape, which element.front() needs to be
      // present, with its index in the path, as in ControllerState.action_events[2].layer.
      for (std::size_t i = 0; i < value.size(); ++i) {
        check_shape(shape.element.front(), value[i], path + "[" + std::to_string(i) + "]",
                    problems);
      }
      return;
    case Shape::Kind::Map:
      // Map values are checked against the item shape with their own key appended to the path, so
      // each bad entry is reported by name.
      for (const auto& [key, member] : value.items()) {
        check_shape(shape.element.front(), member, path + "." + key, problems);
      }
      return;
    case Shape::Kind::Record:
      check_record(*shape.record, value, path, problems);
      return;
    default:
      return;
  }
}

}  // namespace

FieldSpec field(std::string key, Shape shape, std::string note) {
  // Aggregate order is key, shape, optional flag, note; field marks the key as required, and
  // optional_field below marks it as allowed to be absent.
  return {std::move(key), std::move(shape), false, std::move(note)};
}

FieldSpec optional_field(std::string key, Shape shape, std::string note) {
  return {std::move(key), std::move(shape), true, std::move(note)};
}

// ---- the records -----------------------------------------------------------------------------

const RecordSpec& action_event_record() {
  // Camel-case keys, although ControllerState, which embeds these records, uses snake-case keys of
  // its own.
  static const RecordSpec spec{"ActionEvent",
                               "One entry of the engine's action log (camel-case keys, as sent).",
                               {
                                   field("sequence", Shape::number()),
                                   field("semanticAction", Shape::text()),
                                   field("available", Shape::boolean()),
                                   field("unavailableReason", Shape::text().or_null()),
                                   field("profile", Shape::text()),
                                   field("adapterMode", Shape::text()),
                                   field("layer", Shape::text()),
                               }};
  return spec;
}

const RecordSpec& controller_state_record() {
  // action_events items go through Shape::of, so each one is checked as a full ActionEvent record.
  static const RecordSpec spec{
      "ControllerState",
      "The engine's published snapshot, as `get_controller_state` returns it (snake-case keys).",
      {
          field("connected", Shape::boolean()),
          field("name", Shape::text()),
          field("battery", Shape::number().or_null()),
          field("buttons", Shape::map(Shape::boolean())),
          field("axes", Shape::map(Shape::number().or_null())),
          field("layer_active", Shape::boolean()),
          field("interrupt_hold_progress", Shape::number()),
          field("action_sequence", Shape::number()),
          field("last_action", Shape::text().or_null()),
          field("last_action_available", Shape::boolean()),
          field("last_action_unavailable_reason", Shape::text().or_null()),
          field("action_events", Shape::array(Shape::of(action_event_record()))),
      }};
  return spec;
}

const RecordSpec& engine_state_record() {
  // automaticProfile is optional, so a snapshot without it still passes, while one that carries it
  // must hold a boolean.
  static const RecordSpec spec{
      "EngineStateSnapshot",
      "What every engine command returns.",
      {
          field("enabled", Shape::boolean()),
          field("activeProfile", Shape::text()),
          field("activeAdapterMode", Shape::one_of(adapter_modes())),
          field("terminalVariant", Shape::one_of(terminal_variants())),
          field("availableProfiles", Shape::array(Shape::text())),
          optional_field("automaticProfile", Shape::boolean(),
                         "Whether the profile and shell follow the focused terminal (absent from "
                         "older backends)."),
      }};
  return spec;
}

const RecordSpec& system_settings_record() {
  // inputPath is optional in the spec, even though get_system_settings always writes it.
  static const RecordSpec spec{
      "SystemSettings",
      "The settings dialog's input and system settings, as `get_system_settings` and its setters "
      "return them: whole percentages the engine applies, whether the login autostart entry "
      "exists, and whether the window starts hidden.",
      {
          field("stickDeadzone", Shape::number()),
          field("triggerThreshold", Shape::number()),
          field("launchOnStartup", Shape::boolean()),
          field("startMinimized", Shape::boolean()),
          optional_field("inputPath", Shape::one_of(input_path_settings()),
                         "The input path chosen for the next start (`set_input_path`)."),
      }};
  return spec;
}

const RecordSpec& window_context_record() {
  // detected and reason are optional because to_json adds detected only when something was
  // detected, and get_window_context adds reason only to an unknown record.
  static const RecordSpec spec{
      "WindowContext",
      "The frontmost application and window, as `get_window_context` returns it.",
      {
          field("app_name", Shape::text()),
          field("window_title", Shape::text()),
          field("file_name", Shape::text().or_null()),
          field("file_extension", Shape::text().or_null()),
          field("app_id", Shape::text()),
          optional_field("detected", Shape::text().or_null(),
                         "What runs in the window when it is a terminal (\"claude in xterm\")."),
          optional_field("reason", Shape::text().or_null(),
                         "Why the record is unknown when the desktop never says which window is "
                         "focused."),
      }};
  return spec;
}

const RecordSpec& input_path_record() {
  // The keys match what get_input_path writes, with path limited to the anonymous set of path ids.
  static const RecordSpec spec{
      "InputPath",
      "How keys reach other applications on this desktop (`get_input_path`).",
      {
          field("path", Shape::one_of(input_paths())),
          field("label", Shape::text()),
          field("error", Shape::text().or_null(),
                "Why the path does not work, with the fix; null when it works."),
          field("windowContext", Shape::text().or_null(),
                "Why the focused window cannot be known here; null when it can."),
      }};
  return spec;
}

const RecordSpec& adapter_status_record() {
  // mode shares the AdapterModeId set with EngineStateSnapshot's activeAdapterMode.
  static const RecordSpec spec{"AdapterStatus",
                               "One tool's adapter, as the tool adapter commands return it.",
                               {
                                   field("profile", Shape::text()),
                                   field("mode", Shape::one_of(adapter_modes())),
                                   field("supported", Shape::boolean()),
                                   field("detected", Shape::boolean()),
                                   field("version", Shape::text().or_null()),
                                   field("executablePath", Shape::text().or_null()),
                                   field("capabilityState", Shape::text()),
                                   field("capabilities", Shape::array(Shape::text())),
                                   field("installed", Shape::boolean()),
                                   field("repairable", Shape::boolean()),
                                   field("configPath", Shape::text()),
                                   field("backupPath", Shape::text().or_null()),
                                   field("preview", Shape::array(Shape::text())),
                                   field("conflicts", Shape::array(Shape::text())),
                                   field("message", Shape::text()),
                               }};
  return spec;
}

namespace {

const LiteralSet& speech_model_states() {
  // Kept in the unnamed namespace like the other sets; all_literal_sets still finds it through the
  // state field.
  static const LiteralSet set{
      "SpeechModelState",
      {"not-installed", "downloading", "ready", "damaged"},
      "Where a speech model stands: damaged is a folder that fails its manifest check."};
  return set;
}

}  // namespace

const RecordSpec& speech_model_record() {
  // sizeBytes, downloadedBytes and totalBytes are plain numbers; the shape neither bounds them nor
  // ties them to each other.
  static const RecordSpec spec{
      "SpeechModel",
      "One speech model of the catalogue, as `list_speech_models` and the event "
      "\"speech-model:changed\" carry it.",
      {
          field("id", Shape::text()),
          field("name", Shape::text()),
          field("language", Shape::text()),
          field("sizeBytes", Shape::number(), "The archive's size."),
          field("license", Shape::text()),
          field("licenseUrl", Shape::text()),
          field("url", Shape::text(), "The publisher's archive."),
          field("accuracy", Shape::text(), "The published accuracy, as text."),
          field("note", Shape::text()),
          field("isDefault", Shape::boolean()),
          field("selected", Shape::boolean()),
          field("state", Shape::one_of(speech_model_states())),
          field("downloadedBytes", Shape::number()),
          field("totalBytes", Shape::number()),
          field("error", Shape::text().or_null(),
                "The last failure (a checksum mismatch, \"Not enough free space: …\"); null when "
                "there is none."),
      }};
  return spec;
}

std::vector<const RecordSpec*> all_records() {
  // Eight records in a fixed order; a spec left out of this list is neither returned here nor
  // searched by all_literal_sets.
  return {&action_event_record(),    &controller_state_record(), &engine_state_record(),
          &system_settings_record(), &window_context_record(),   &input_path_record(),
          &adapter_status_record(),  &speech_model_record()};
}

std::vector<const LiteralSet*> all_literal_sets() {
  std::vector<const LiteralSet*> sets;
  // The lambda takes itself as a parameter so that it can recurse into item shapes; it collects
  // each named set once, by address, in first-seen order.
  const auto collect = [&](const auto& self, const Shape& shape) -> void {
    if (shape.literals != nullptr && !shape.literals->name.empty() &&
        std::find(sets.begin(), sets.end(), shape.literals) == sets.end()) {
      sets.push_back(shape.literals);
    }
    // Only element shapes are followed, not nested records; a record reached through Shape::of is
    // still covered because it is also in all_records, as ActionEvent is.
    for (const Shape& inner : shape.element) self(self, inner);
  };
  for (const RecordSpec* record : all_records()) {
    for (const FieldSpec& f : record->fields) collect(collect, f.shape);
  }
  return sets;
}

std::string typescript_of(const Shape& shape) {
  std::string out;
  switch (shape.kind) {
    case Shape::Kind::Boolean:
      out = "boolean";
      break;
    case Shape::Kind::Number:
      out = "number";
      break;
    case Shape::Kind::Text:
      out = "string";
      break;
    case Shape::Kind::Unknown:
      out = "unknown";
      break;
    case Shape::Kind::Literals:
      out = shape.literals->name.empty() ? typescript_union(*shape.literals) : shape.literals->name;
      break;
    case Shape::Kind::Array: {
      const Shape& item = shape.element.front();
      const std::string inner = typescript_of(item);
      // Parentheses keep a nullable or inline-union item whole: a nullable text item gives
      // "(string | null)[]", not "string | null[]".
      out = (item.nullable || (item.kind == Shape::Kind::Literals && item.literals->name.empty())
                 ? "(" + inner + ")"
                 : inner) +
            "[]";
      break;
    }
    case Shape::Kind::Map:
      // axes, for example, renders as Record<string, number | null>.
      out = "Record<string, " + typescript_of(shape.element.front()) + ">";
      break;
    case Shape::Kind::Record:
      out = shape.record->name;
      break;
  }
  // Nullability is added last, so battery renders as "number | null".
  return shape.nullable ? out + " | null" : out;
}

std::string typescript_union(const LiteralSet& set) {
  std::string out;
  for (const std::string& member : set.members) {
    // Each member is quoted and the members are joined with " | "; an empty set gives an empty
    // string.
    out += (out.empty() ? "\"" : " | \"") + member + "\"";
  }
  return out;
}

std::vector<std::string> record_problems(const RecordSpec& spec, const Json& value) {
  std::vector<std::string> problems;
  // The path starts at the record's name, so every message names the record; an empty list means
  // the value matches.
  check_record(spec, value, spec.name, problems);
  return problems;
}

}  // namespace thumbdeck::wire
