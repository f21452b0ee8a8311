// Every service the command table binds, owned by one test, and a dispatcher with the whole
// table. The platform is empty (no input, window query, keyring or child processes) until a
// test fills it in; the bodies read it when they run.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "adapters/adapter_commands.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "support/temp_dir.h"

namespace thumbdeck::testing {

class RecordedEvents final : public EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override {
    events.emplace_back(event, payload);
  }
  std::vector<std::pair<std::string, Json>> events;
};

struct CommandFixture {
  CommandFixture() { register_all_commands(dispatcher, services()); }

  CommandServices services() {
    return {*engine, dictation, stores, events, platform, adapters, focus, speech_models};
  }

  TempDir data_dir;
  RecordedEvents events;
  std::shared_ptr<EngineShared> engine = std::make_shared<EngineShared>();
  DictationState dictation;
  SettingsStores stores{data_dir.path(), &events};
  PlatformServices platform;
  AdapterCommands adapters{AdapterCommandSetup{}};
  FocusReport focus;
  speech_models::ModelStoreHolder speech_models{nullptr, "no catalogue in this test"};
  Dispatcher dispatcher;
};

}  // namespace thumbdeck::testing
