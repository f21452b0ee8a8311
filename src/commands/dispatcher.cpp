/*
 * Routes the page's named calls to command bodies. find looks in own commands before plug-in ones,
 * and run checks each declared argument with decode_problem before calling the body. invoke either
 * runs Inline commands at once or posts the run to that lane's SerialWorker. Each worker is one
 * thread with a mutex-guarded queue, so a lane's jobs run in posting order. Unknown names and bad
 * arguments become failures with the bridge's own texts, while body errors keep their code.
 */
#include "commands/dispatcher.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace thumbdeck {
namespace {

// Optional types name the same wire type as their plain form, since absence is settled before this
// text is used.
const char* type_name(ArgType type) {
  switch (type) {
    case ArgType::String:
      return "a string";
    case ArgType::Boolean:
    case ArgType::OptionalBoolean:
      return "a boolean";
    case ArgType::Int32:
      return "a 32-bit signed integer";
    case ArgType::UInt32:
      return "a 32-bit unsigned integer";
    case ArgType::StringArray:
      return "an array of strings";
    case ArgType::Any:
    case ArgType::OptionalAny:
      return "a JSON value";
  }
  return "a value";
}

// Every numeric kind falls to the default branch, so integers and floats alike print as "number"
// plus their dump, e.g. number 3.5.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean " + value.dump();
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "number " + value.dump();
  }
}

// Signed and unsigned JSON integers are compared separately, so a negative is never converted to a
// huge unsigned value. For UInt32, -1 is a signed integer and fails the min check of 0, while
// 4294967296 is unsigned and fails the max of 4294967295.
template <class Int>
bool integer_fits(const Json& v) {
  if (v.is_number_unsigned())
    return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    return n >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
           n <= static_cast<std::int64_t>(std::numeric_limits<Int>::max());
  }
  return false;  // floats, even whole ones, are not integers
}

bool matches(const Json& v, ArgType type) {
  switch (type) {
    case ArgType::String:
      return v.is_string();
    case ArgType::Boolean:
      return v.is_boolean();
    case ArgType::OptionalBoolean:
      return v.is_null() || v.is_boolean();
    case ArgType::Int32:
      return integer_fits<std::int32_t>(v);
    case ArgType::UInt32:
      return integer_fits<std::uint32_t>(v);
    case ArgType::StringArray:
      if (!v.is_array()) return false;
      for (const auto& item : v) {
        if (!item.is_string()) return false;
      }
      return true;
    case ArgType::Any:
    case ArgType::OptionalAny:
      return true;
  }
  return false;
}

}  // namespace

std::string command_not_found_error(const std::string& name) {
  return "command " + name + " not found";
}

std::string argument_error(const std::string& command, const std::string& key,
                           const std::string& detail) {
  return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

// Absence is decided before type. A non-object args counts every key as absent, so only optional
// keys pass. A present value must still match, and OptionalBoolean accepts null there.
std::string decode_problem(const Json& args, const ArgSpec& spec) {
  const bool present = args.is_object() && args.contains(spec.key);
  if (!present) {
    const bool optional =
        spec.type == ArgType::OptionalAny || spec.type == ArgType::OptionalBoolean;
    return optional ? "" : "missing required key " + spec.key;
  }
  const auto& value = args.at(spec.key);
  if (matches(value, spec.type)) return "";
  return "invalid type: " + describe(value) + ", expected " + type_name(spec.type);
}

SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialWorker::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      // The predicate also covers spurious wakeups. After stopping, the loop keeps taking jobs
      // until the queue is empty, so jobs posted before destruction still run.
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

Dispatcher::Dispatcher() {
  for (auto& lane : lanes_) lane = std::make_unique<SerialWorker>();
}

// Registering a name again replaces the earlier spec in that map.
void Dispatcher::add_command(CommandSpec spec) { own_[spec.name] = std::move(spec); }

void Dispatcher::add_plugin_command(CommandSpec spec) { plugins_[spec.name] = std::move(spec); }

bool Dispatcher::has_command(const std::string& name) const { return find(name) != nullptr; }

const CommandSpec* Dispatcher::find(const std::string& name) const {
  if (const auto it = own_.find(name); it != own_.end()) return &it->second;
  if (const auto it = plugins_.find(name); it != plugins_.end()) return &it->second;
  return nullptr;
}

Reply Dispatcher::run(const CommandSpec& spec, const Json& args) {
  for (const auto& arg : spec.args) {
    if (auto problem = decode_problem(args, arg); !problem.empty()) {
      return Reply::failure(argument_error(spec.name, arg.key, problem));
    }
  }
  // A ReadyBody's text is sent as is through success_text rather than serialised again. Either
  // kind of body keeps its error code on failure.
  if (const auto* ready = std::get_if<ReadyBody>(&spec.body)) {
    auto text = (*ready)(args);
    if (!text) return Reply::failure(text.error(), text.error_code());
    return Reply::success_text(std::move(text).value());
  }
  auto result = std::get<CommandBody>(spec.body)(args);
  if (!result) return Reply::failure(result.error(), result.error_code());
  return Reply::success(std::move(result).value());
}

Reply Dispatcher::dispatch(const std::string& name, const Json& args) {
  const CommandSpec* spec = find(name);
  if (spec == nullptr) return Reply::failure(command_not_found_error(name));
  return run(*spec, args);
}

void Dispatcher::invoke(const std::string& name, const Json& args, ReplyCallback done) {
  const CommandSpec* spec = find(name);
  if (spec == nullptr) {
    done(Reply::failure(command_not_found_error(name)));
    return;
  }
  if (spec->lane == Lane::Inline) {
    done(run(*spec, args));
    return;
  }
  // Worker lanes start at one in the enum, so Input maps to slot 0 and Models to slot 3 of the
  // four.
  SerialWorker& lane = *lanes_[static_cast<std::size_t>(spec->lane) - 1];
  // args is copied into the job, since it is used after invoke returns. spec points into a map
  // node, which inserting other names does not move.
  lane.post([this, spec, args, done = std::move(done)] { done(run(*spec, args)); });
}

}  // namespace thumbdeck
