// The types of command results as the page's TypeScript writes them. A command declares one of
// these as its result; the page's command map (ui/src/bridge/commands.generated.ts) is written
// from them. A record names an interface of ui/src/bridge/types.ts, the records' one home.
#pragma once

#include <string>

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

// A record interface of ui/src/bridge/types.ts.
template <class Tag>
struct Record {
  static std::string ts() { return Tag::name; }
};

struct ControllerStateTag {
  static constexpr const char* name = "ControllerState";
};
struct EngineStateTag {
  static constexpr const char* name = "EngineStateSnapshot";
};
struct SystemSettingsTag {
  static constexpr const char* name = "SystemSettings";
};
struct WindowContextTag {
  static constexpr const char* name = "WindowContext";
};
struct InputPathTag {
  static constexpr const char* name = "InputPath";
};
struct AdapterStatusTag {
  static constexpr const char* name = "AdapterStatus";
};

using ControllerState = Record<ControllerStateTag>;
using EngineState = Record<EngineStateTag>;
using SystemSettings = Record<SystemSettingsTag>;
using WindowContext = Record<WindowContextTag>;
using InputPath = Record<InputPathTag>;
using AdapterStatus = Record<AdapterStatusTag>;

// Every record the page's command map imports.
inline constexpr const char* kRecordNames[] = {
    ControllerStateTag::name, EngineStateTag::name, SystemSettingsTag::name,
    WindowContextTag::name,   InputPathTag::name,   AdapterStatusTag::name,
};

}  // namespace thumbdeck::wire
