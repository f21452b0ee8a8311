// thumbdeck-command-map: writes the page's typed command map and the command list of
// docs/BRIDGE.md from the backend's command table, or checks that the committed copies match.
//
//   thumbdeck-command-map --write|--check TS_FILE BRIDGE_DOC
//
// --check changes nothing and exits 1, naming each stale file, when either differs.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "adapters/adapter_commands.h"
#include "commands/command_map.h"
#include "commands/command_table.h"

namespace {

using namespace thumbdeck;

class NoEvents final : public EventSink {
 public:
  void emit(const std::string&, const Json&) override {}
};

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Compares or writes one file; false when it is stale (check) or cannot be written.
bool settle(bool write, const std::filesystem::path& path, const std::string& wanted) {
  const std::optional<std::string> current = read_text(path);
  if (current && *current == wanted) return true;
  if (!write) {
    std::cerr << path.string()
              << " is out of date with the command table; run `ninja -C build command_map`\n";
    return false;
  }
  if (!write_text(path, wanted)) {
    std::cerr << "could not write " << path.string() << "\n";
    return false;
  }
  std::cout << "wrote " << path.string() << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "--write" && mode != "--check") {
    std::cerr << "usage: thumbdeck-command-map --write|--check TS_FILE BRIDGE_DOC\n";
    return 2;
  }
  // The table's rows only: no body runs, so the services are never used.
  NoEvents events;
  EngineShared engine;
  DictationState dictation;
  SettingsStores stores(std::filesystem::temp_directory_path(), &events);
  PlatformServices platform;
  AdapterCommands adapters{AdapterCommandSetup{}};
  FocusReport focus;
  speech_models::ModelStoreHolder speech_models;
  const CommandTable table =
      command_table({engine, dictation, stores, events, platform, adapters, focus, speech_models});

  const bool write = mode == "--write";
  bool ok = settle(write, argv[2], command_map_typescript(table));
  const std::optional<std::string> doc = read_text(argv[3]);
  if (!doc) {
    std::cerr << "could not read " << argv[3] << "\n";
    return 1;
  }
  const Result<std::string> updated = with_command_list(*doc, command_list_markdown(table));
  if (!updated) {
    std::cerr << argv[3] << ": " << updated.error() << "\n";
    return 1;
  }
  ok = settle(write, argv[3], *updated) && ok;
  return ok ? 0 : 1;
}
