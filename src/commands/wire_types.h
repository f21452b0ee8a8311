// The types of command results as the page's TypeScript writes them. A command declares one of
// these as its result; the page's command map (ui/src/bridge/commands.generated.ts) is written
// from them, together with the interfaces of the records they name.
#pragma once

#include <string>

#include "commands/wire_records.h"

namespace thumbdeck::wire {

struct Null {
  static std::string ts() { return "null"; }
};
struct Boolean {
  static std::string ts() { return "boolean"; }
};
struct Number {
  static std::string ts() { return "number"; }
};
struct Text {
  static std::string ts() { return "string"; }
};
struct Unknown {
  static std::string ts() { return "unknown"; }
};
template <class T>
struct Nullable {
  static std::string ts() { return T::ts() + " | null"; }
};
template <class T>
struct Array {
  static std::string ts() { return T::ts() + "[]"; }
};
template <class... T>
struct Tuple {
  static std::string ts() {
    std::string out;
    ((out += (out.empty() ? "" : ", ") + T::ts()), ...);
    return "[" + out + "]";
  }
};

// A record, named by its description (commands/wire_records.h), from which the page's
// interface is written.
template <const RecordSpec& (*Describe)()>
struct Record {
  static std::string ts() { return Describe().name; }
};

using ControllerState = Record<&controller_state_record>;
using EngineState = Record<&engine_state_record>;
using SystemSettings = Record<&system_settings_record>;
using WindowContext = Record<&window_context_record>;
using InputPath = Record<&input_path_record>;
using AdapterStatus = Record<&adapter_status_record>;
using SpeechModel = Record<&speech_model_record>;

}  // namespace thumbdeck::wire
