// The single registry through which the page reaches the backend: command names, their
// argument declarations and their bodies meet here and nowhere else.
//
// Own commands are matched first; a name they do not know is offered to the plug-in
// commands (settings store, opener, resources); what neither knows ends in the bridge's own
// not-found error. Arguments are decoded in declaration order before a body runs, so a
// missing or mistyped argument changes no state.
//
// Bodies marked Runs::Worker (child processes, seconds of work) run on one serial worker
// thread so the window never freezes; the rest answer inline on the caller's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"

#include "common/result.h"

namespace thumbdeck {

struct AppContext;

enum class ArgType { String, Boolean, Int32, UInt32, StringArray, Any, OptionalAny };
enum class Runs { Inline, Worker };

struct ArgSpec {
  std::string key;
  ArgType type;
};

using CommandBody = std::function<Result<Json>(const Json& args, AppContext&)>;

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  Runs runs = Runs::Inline;
  CommandBody body;
};

struct Reply {
  bool ok = false;
  Json value;  // the result, or the error as a JSON string

  static Reply success(Json v) { return {true, std::move(v)}; }
  static Reply failure(const std::string& text) { return {false, Json(text)}; }
  std::string error_text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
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
  explicit Dispatcher(AppContext& context) : context_(context) {}

  void add_command(CommandSpec spec);
  void add_plugin_command(CommandSpec spec);

  // Decodes and runs on the calling thread, whatever the command's Runs.
  Reply dispatch(const std::string& name, const Json& args);

  // Inline commands reply before this returns; worker commands reply later, on the worker
  // thread. `done` is called exactly once.
  void invoke(const std::string& name, const Json& args, std::function<void(Reply)> done);

  bool has_command(const std::string& name) const;

 private:
  const CommandSpec* find(const std::string& name) const;
  Reply run(const CommandSpec& spec, const Json& args);

  AppContext& context_;
  std::map<std::string, CommandSpec> own_;
  std::map<std::string, CommandSpec> plugins_;
  SerialWorker worker_;
};

// The bridge's own texts for calls that never reach a body.
std::string command_not_found_error(const std::string& name);
std::string argument_error(const std::string& command, const std::string& key,
                           const std::string& detail);

// Checks one argument against its declaration; an empty string when it decodes.
std::string decode_problem(const Json& args, const ArgSpec& spec);

}  // namespace thumbdeck
