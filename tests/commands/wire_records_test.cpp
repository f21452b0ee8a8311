// The records' field descriptions against what the real serializers produce: every object a
// command can answer with matches its description (no missing or unknown key, every value of
// its declared type), and every described field appears in some answer, so a field added on
// one side only fails here. The page's interfaces are written from the same descriptions.
#include "commands/wire_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "adapters/adapter_status.h"
#include "commands/command_fixture.h"
#include "commands/engine_commands.h"
#include "commands/input_commands.h"
#include "commands/system_commands.h"
#include "commands/window_context.h"
#include "engine/controller_state.h"
#include "speech_models/model_store.h"
#include "support/temp_dir.h"

namespace thumbdeck::wire {
namespace {

// One value to check: a label printed on failure, the description it must match and the JSON
// itself. spec points at a record description returned by functions such as
// controller_state_record().
struct Sample {
  std::string label;
  const RecordSpec* spec;
  Json value;
};

// The state goes through its text serializer and is parsed back, so the sample is exactly the text
// a command would send.
Json controller_json(const ControllerState& state) { return Json::parse(to_json_text(state)); }

// A default state and one with every field set. The events differ in whether their optional reason
// is set, so both the empty and the filled form reach the checks.
std::vector<Sample> controller_samples() {
  ControllerState full;
  full.connected = true;
  full.name = "Xbox Wireless Controller";
  full.battery = 80;
  full.buttons = {{"south", true}, {"east", false}};
  // The NaN axis checks that whatever the serializer writes for a non-finite number still fits the
  // map's declared value type.
  full.axes = {{"leftx", 0.5}, {"lefty", std::nan("")}};
  full.layer_active = true;
  full.interrupt_hold_progress = 0.25;
  full.action_sequence = 2;
  full.last_action = "submit";
  full.last_action_unavailable_reason = "no terminal";
  full.action_events = {
      {1, "submit", true, std::nullopt, "claude", AdapterMode::Native, "base"},
      {2, "clear", false, "not bound", "codex", AdapterMode::Optimized, "command"}};
  return {{"initial controller state", &controller_state_record(), controller_json({})},
          {"connected controller with actions", &controller_state_record(), controller_json(full)}};
}

// One snapshot per terminal variant, so every literal of that field is produced. automatic_profile
// is true only for Bash, so both boolean values appear.
std::vector<Sample> engine_samples() {
  std::vector<Sample> samples;
  for (const TerminalVariant variant : kAllTerminalVariants) {
    EngineStateSnapshot snapshot;
    snapshot.terminal_variant = variant;
    snapshot.active_profile = Profile::Codex;
    snapshot.active_adapter_mode = AdapterMode::Optimized;
    snapshot.automatic_profile = variant == TerminalVariant::Bash;
    samples.push_back({"engine state, shell " + std::string(terminal_variant_id(variant)),
                       &engine_state_record(), to_json(snapshot)});
  }
  return samples;
}

// Returns the literal set of the field named key, and throws logic_error if the record has no such
// field.
const LiteralSet& literals_of(const RecordSpec& spec, const std::string& key) {
  for (const FieldSpec& f : spec.fields) {
    if (f.key == key) return *f.shape.literals;
  }
  throw std::logic_error(spec.name + " has no field " + key);
}

// Every stored input path choice through the real setter, which answers the settings record.
std::vector<Sample> system_samples(testing::CommandFixture& fixture) {
  // Starts with the record as first read, then stores each input path the description lists
  // through the real setter. A failed call fails its expectation and adds no sample.
  std::vector<Sample> samples;
  const Result<Json> initial = get_system_settings(*fixture.engine, fixture.stores);
  EXPECT_TRUE(initial) << initial.error();
  if (initial)
    samples.push_back({"system settings as first read", &system_settings_record(), *initial});
  for (const std::string& path : literals_of(system_settings_record(), "inputPath").members) {
    const Result<Json> set = set_input_path(*fixture.engine, fixture.stores, path);
    EXPECT_TRUE(set) << path << ": " << set.error();
    if (set)
      samples.push_back({"system settings, input path " + path, &system_settings_record(), *set});
  }
  return samples;
}

std::vector<Sample> window_samples() {
  // An editor window whose title carries a file, so the file fields are filled.
  const FrontmostAppQuery editor = [] {
    return std::optional<FrontmostApp>(
        FrontmostApp{"Code", 7, "main.rs - project - Visual Studio Code", 42});
  };
  WindowContext terminal;
  terminal.app_name = "XTerm";
  terminal.app_id = "terminal";
  terminal.detected = "claude in xterm";
  const Result<Json> edited = get_window_context(editor);
  // An empty query with a reason produces the unknown record, with the reason set.
  const Result<Json> unknown =
      get_window_context(FrontmostAppQuery{}, nullptr, std::string("GNOME does not tell"));
  return {{"code editor window", &window_context_record(), *edited},
          {"terminal with a detected tool", &window_context_record(), to_json(terminal)},
          {"unknown window with a reason", &window_context_record(), *unknown}};
}

// One status per input path. Only None carries an error text and a window-context reason, so the
// optional fields appear both filled and empty.
std::vector<Sample> input_path_samples() {
  std::vector<Sample> samples;
  for (const InputPath path :
       {InputPath::None, InputPath::X11, InputPath::WaylandVirtualKeyboard, InputPath::Uinput}) {
    PlatformServices platform;
    const bool broken = path == InputPath::None;
    platform.input_status = [path, broken] {
      return InputPathStatus{path, broken ? std::optional<std::string>("no access") : std::nullopt};
    };
    if (broken) platform.window_context_unavailable = "the compositor does not tell";
    const Result<Json> status = get_input_path(platform);
    samples.push_back(
        {"input path " + std::string(input_path_id(path)), &input_path_record(), *status});
  }
  return samples;
}

// Two hand-built statuses, one empty and one with every field set, plus two computed by
// compute_adapter_status against a temporary home that holds nothing.
std::vector<Sample> adapter_samples(const std::filesystem::path& home) {
  AdapterStatus full;
  full.mode = AdapterMode::Optimized;
  full.version = "2.0.1";
  full.executable_path = "/usr/bin/claude";
  full.capabilities = {"keybindings"};
  full.backup_path = "/home/u/.claude/keybindings.json.bak";
  full.preview = {"ctrl+g: submit"};
  full.conflicts = {"ctrl+g"};
  CliDetection detected;
  detected.detected = true;
  detected.supported = true;
  detected.version_text = "2.0.1 (Claude Code)";
  detected.executable_path = "/usr/bin/claude";
  return {
      {"adapter status, empty", &adapter_status_record(), adapter_status_json({})},
      {"adapter status, everything set", &adapter_status_record(), adapter_status_json(full)},
      {"adapter status of a detected tool in an empty home", &adapter_status_record(),
       adapter_status_json(compute_adapter_status(Profile::Claude, home, detected))},
      {"adapter status of the terminal profile", &adapter_status_record(),
       adapter_status_json(compute_adapter_status(Profile::Terminal, home, CliDetection{}))},
  };
}

// The compiled-in catalogue's records as the store lists them, one model damaged (a folder
// without a manifest), so that its error is a text.
std::vector<Sample> speech_model_samples(const std::filesystem::path& data) {
  speech_models::ModelStoreSetup setup;
  // load_catalogue(std::nullopt) gives the compiled-in catalogue. at(1) needs it to hold at least
  // two models, and only the second model's folder is created.
  setup.catalogue = speech_models::load_catalogue(std::nullopt).value();
  setup.models_dir = data / "models";
  std::filesystem::create_directories(setup.models_dir / setup.catalogue.models.at(1).id);
  speech_models::ModelStore store(std::move(setup));
  std::vector<Sample> samples;
  // Each listed record becomes a sample labelled with its state, so the label shows which state
  // failed.
  for (const Json& record : store.list()) {
    samples.push_back(
        {"speech model " + record.value("state", std::string()), &speech_model_record(), record});
  }
  return samples;
}

// The keys each record (nested ones too) shows in `value`.
void collect_keys(const Shape& shape, const Json& value,
                  std::map<const RecordSpec*, std::set<std::string>>& seen) {
  // For a record shape and an object value, each present field is noted under that record and its
  // value is visited with the field's shape. Absent keys are skipped, so an optional field left
  // out is not counted as seen.
  if (shape.kind == Shape::Kind::Record && value.is_object()) {
    for (const FieldSpec& f : shape.record->fields) {
      if (!value.contains(f.key)) continue;
      seen[shape.record].insert(f.key);
      collect_keys(f.shape, value.at(f.key), seen);
    }
  } else if (!shape.element.empty() && (value.is_array() || value.is_object())) {
    for (const Json& inner : value) collect_keys(shape.element.front(), inner, seen);
  }
}

TEST(WireRecords, EverySerializerMatchesItsDescriptionAndFillsEveryField) {
  testing::CommandFixture fixture;
  testing::TempDir home;
  std::vector<Sample> samples;
  // Each group is copied whole into samples. home.path() serves as both the adapter home and the
  // speech model data directory.
  for (std::vector<Sample> group :
       {controller_samples(), engine_samples(), system_samples(fixture), window_samples(),
        input_path_samples(), adapter_samples(home.path()), speech_model_samples(home.path())}) {
    samples.insert(samples.end(), group.begin(), group.end());
  }

  std::map<const RecordSpec*, std::set<std::string>> seen;
  for (const Sample& sample : samples) {
    // An empty problem list means no key is missing, no key is unknown and every value has its
    // declared type.
    EXPECT_EQ(record_problems(*sample.spec, sample.value), std::vector<std::string>{})
        << sample.label << ": " << sample.value.dump();
    collect_keys(Shape::of(*sample.spec), sample.value, seen);
  }
  // Every described field, nested records included, must have appeared in at least one sample. A
  // new field therefore also needs a sample that writes it.
  for (const RecordSpec* record : all_records()) {
    for (const FieldSpec& f : record->fields) {
      EXPECT_TRUE(seen[record].contains(f.key))
          << record->name << "." << f.key << " is described but no serializer wrote it";
    }
  }
}

TEST(WireRecords, ProblemsNameEachFault) {
  ControllerState with_event;
  with_event.action_events = {
      {1, "submit", true, std::nullopt, "claude", AdapterMode::Native, "base"}};
  // Valid base values; each case below changes exactly one thing in a copy of them.
  const Json controller = controller_json(with_event);
  PlatformServices platform;
  platform.input_status = [] { return InputPathStatus{InputPath::X11, std::nullopt}; };
  const Json input_path = *get_input_path(platform);

  struct Case {
    const char* fault;
    const RecordSpec* spec;
    Json value;
    std::vector<std::string> problems;  // a part of each expected line
  };
  // The value is taken by copy, so each case edits its own copy and the base values stay valid for
  // the other cases.
  const auto edited = [](Json value, const auto& edit) {
    edit(value);
    return value;
  };
  const std::vector<Case> cases = {
      {"a required key is missing",
       &input_path_record(),
       edited(input_path, [](Json& j) { j.erase("label"); }),
       {"InputPath.label: missing"}},
      {"a key the description lacks",
       &input_path_record(),
       edited(input_path, [](Json& j) { j["extra"] = 1; }),
       {"InputPath.extra: not in InputPath"}},
      {"null where the field is not nullable",
       &input_path_record(),
       edited(input_path, [](Json& j) { j["label"] = nullptr; }),
       {"InputPath.label: null where string is declared"}},
      {"a string outside its literals",
       &input_path_record(),
       edited(input_path, [](Json& j) { j["path"] = "wayland"; }),
       {"InputPath.path: \"wayland\" is not one of \"none\" | \"x11\""}},
      {"a fault inside a nested record of an array",
       &controller_state_record(),
       edited(controller, [](Json& j) { j["action_events"][0]["available"] = "yes"; }),
       {"ControllerState.action_events[0].available: string where boolean is declared"}},
      {"a map value of the wrong type",
       &controller_state_record(),
       edited(controller, [](Json& j) { j["buttons"]["south"] = 1; }),
       {"ControllerState.buttons.south: number where boolean is declared"}},
      {"not an object at all",
       &engine_state_record(),
       Json::array(),
       {"EngineStateSnapshot: array where EngineStateSnapshot wants an object"}},
      {"an optional key left out is fine",
       &engine_state_record(),
       edited(to_json(EngineStateSnapshot{}), [](Json& j) { j.erase("automaticProfile"); }),
       {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> problems = record_problems(*c.spec, c.value);
    // The number of problems must match exactly. Each line is then matched only by substring, so
    // the checker may add detail after the expected part.
    ASSERT_EQ(problems.size(), c.problems.size())
        << c.fault << ": " << ::testing::PrintToString(problems);
    for (std::size_t i = 0; i < problems.size(); ++i) {
      EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos)
          << c.fault << ": " << problems[i];
    }
  }
}

// The TypeScript the page's interfaces are written with, for the shapes that need care:
// nullable members of arrays and maps, nested records, inline and named literal unions.
TEST(WireRecords, TypescriptOfEachShape) {
  // A literal set whose name is empty is written inline as a union. The adapter mode set is
  // written by its name, and the input path set as its four members in order.
  const LiteralSet unnamed{"", {"a", "b"}, ""};
  const struct {
    Shape shape;
    const char* typescript;
  } cases[] = {
      {Shape::map(Shape::number().or_null()), "Record<string, number | null>"},
      {Shape::array(Shape::text().or_null()), "(string | null)[]"},
      {Shape::array(Shape::of(action_event_record())), "ActionEvent[]"},
      {Shape::of(action_event_record()).or_null(), "ActionEvent | null"},
      {Shape::array(Shape::one_of(unnamed)), "(\"a\" | \"b\")[]"},
      {Shape::one_of(literals_of(engine_state_record(), "activeAdapterMode")), "AdapterModeId"},
      {Shape::one_of(literals_of(input_path_record(), "path")),
       "\"none\" | \"x11\" | \"wayland-virtual-keyboard\" | \"uinput\""},
  };
  // An array of nullable elements is written in parentheses, because string | null[] would mean a
  // string or an array of nulls.
  for (const auto& c : cases) EXPECT_EQ(typescript_of(c.shape), c.typescript);
}

}  // namespace
}  // namespace thumbdeck::wire
