// Every command the page may call, own and plug-in, declared once (command.h): name, lane,
// argument struct, result type and body. Each body is bound to just the services it uses;
// the table receives them all from whoever composes the application.
#pragma once

#include <vector>

#include "adapters/adapter_commands.h"
#include "commands/dispatcher.h"
#include "common/event_sink.h"
#include "dictation/dictation_state.h"
#include "engine/engine_shared.h"
#include "focus/focus_report.h"
#include "platform/platform.h"
#include "settings/settings_store.h"
#include "speech_models/model_store.h"

namespace thumbdeck {

// What the command bodies use; the composer owns each one for the dispatcher's lifetime.
struct CommandServices {
  EngineShared& engine;
  DictationState& dictation;
  SettingsStores& stores;
  EventSink& events;
  const PlatformServices& platform;
  AdapterCommands& adapters;
  FocusReport& focus;
  speech_models::ModelStoreHolder& speech_models;
};

// Own commands in the order the page's documentation lists them, then the plug-in commands.
struct CommandTable {
  std::vector<CommandSpec> own;
  std::vector<CommandSpec> plugins;
};
CommandTable command_table(const CommandServices& services);

// Registers every own command and every plug-in command the page may call.
void register_all_commands(Dispatcher& dispatcher, const CommandServices& services);

}  // namespace thumbdeck
