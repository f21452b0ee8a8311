// The registry through which the page reaches the backend. Own commands are matched first; a
// name they do not know is offered to the plug-in commands (settings store, opener,
// resources); what neither knows ends in the bridge's own not-found error. Arguments are
// checked in declaration order before a body runs, so a missing or mistyped argument changes
// no state. The rows are made from the typed declarations in command_table.cpp (command.h
// turns a declaration into a row).
//
// Each command runs on its lane. Inline bodies answer on the caller's thread before invoke()
// returns; every other lane is one serial worker thread, so calls on a lane keep their order
// of effects while a slow lane (a tool probe of several seconds) never holds up another (a
// key press) nor the window.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/reply.h"
#include "common/result.h"

namespace thumbdeck {

// An argument's wire type. The optional ones may be absent (OptionalBoolean also null).
enum class ArgType {
  String,
  Boolean,
  Int32,
  UInt32,
  StringArray,
  Any,
  OptionalAny,
  OptionalBoolean
};

// Where a command's body runs.
enum class Lane {
  Inline,  // the caller's thread: quick reads and field updates
  Input,   // posting input; a chord may hold keys for up to 200 ms
  Tool,    // the coding tools: probes and installs that run child processes for seconds
  Opener,  // handing an address to the desktop's handler, which may wait for a browser
  Models,  // the speech models: listing verifies their folders (a digest when a file changed)
};
inline constexpr std::size_t kWorkerLaneCount = 4;  // every lane but Inline

struct ArgSpec {
  std::string key;
  ArgType type;
};

// A body receives the arguments only once every declared one has been checked.
using CommandBody = std::function<Result<Json>(const Json& args)>;
// A body whose answer already exists as JSON text (a record its maker keeps serialised).
using ReadyBody = std::function<Result<JsonText>(const Json& args)>;

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  Lane lane = Lane::Inline;
  std::variant<CommandBody, ReadyBody> body;
  // The result's type as the page writes it (TypeScript), for the page's command map.
  std::string result_type = "unknown";
};

// Runs queued jobs one after another on its own thread; joins on destruction.
class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  void post(std::function<void()> job);

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

class Dispatcher {
 public:
  Dispatcher();

  void add_command(CommandSpec spec);
  void add_plugin_command(CommandSpec spec);

  // Decodes and runs on the calling thread, whatever the command's lane.
  Reply dispatch(const std::string& name, const Json& args);

  // Inline commands reply before this returns; the others reply later, on their lane's
  // thread. `done` is called exactly once.
  void invoke(const std::string& name, const Json& args, ReplyCallback done);

  bool has_command(const std::string& name) const;

 private:
  const CommandSpec* find(const std::string& name) const;
  Reply run(const CommandSpec& spec, const Json& args);

  std::map<std::string, CommandSpec> own_;
  std::map<std::string, CommandSpec> plugins_;
  std::array<std::unique_ptr<SerialWorker>, kWorkerLaneCount> lanes_;
};

// The bridge's own texts for calls that never reach a body.
std::string command_not_found_error(const std::string& name);
std::string argument_error(const std::string& command, const std::string& key,
                           const std::string& detail);

// Checks one argument against its declaration; an empty string when it decodes.
std::string decode_problem(const Json& args, const ArgSpec& spec);

}  // namespace thumbdeck
