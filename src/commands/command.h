// One command's declaration, turned into the dispatcher's row: its name, its lane, an argument
// struct that lists its fields (wire key and member, in decoding order), the type of its
// result as the page sees it, and the body, which takes the decoded struct and whatever
// services it captured. The dispatcher checks every field before the body runs, so decoding
// into the struct cannot fail.
//
//   struct MoveArgs {
//     std::int32_t dx = 0;
//     std::int32_t dy = 0;
//     static constexpr auto fields() { return std::tuple{arg("dx", &MoveArgs::dx),
//                                                        arg("dy", &MoveArgs::dy)}; }
//   };
//   command<MoveArgs, wire::Null>("synthesize_mouse_move", Lane::Input,
//                                 [&](const MoveArgs& a) { return move(a.dx, a.dy); });
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "common/json.h"
#include "common/result.h"

namespace thumbdeck {

template <class Args, class T>
struct ArgField {
  const char* key;
  T Args::*member;
};

template <class Args, class T>
constexpr ArgField<Args, T> arg(const char* key, T Args::*member) {
  return {key, member};
}

// The wire type of each C++ field type an argument struct may use.
template <class T>
struct ArgTypeOf;
template <>
struct ArgTypeOf<std::string> {
  static constexpr ArgType value = ArgType::String;
};
template <>
struct ArgTypeOf<bool> {
  static constexpr ArgType value = ArgType::Boolean;
};
template <>
struct ArgTypeOf<std::int32_t> {
  static constexpr ArgType value = ArgType::Int32;
};
template <>
struct ArgTypeOf<std::uint32_t> {
  static constexpr ArgType value = ArgType::UInt32;
};
template <>
struct ArgTypeOf<std::vector<std::string>> {
  static constexpr ArgType value = ArgType::StringArray;
};
template <>
struct ArgTypeOf<Json> {
  static constexpr ArgType value = ArgType::Any;
};
template <>
struct ArgTypeOf<std::optional<Json>> {
  static constexpr ArgType value = ArgType::OptionalAny;
};
template <>
struct ArgTypeOf<std::optional<bool>> {
  static constexpr ArgType value = ArgType::OptionalBoolean;
};

// A command without arguments.
struct NoArgs {
  static constexpr auto fields() { return std::tuple<>{}; }
};

template <class Args>
std::vector<ArgSpec> arg_specs() {
  std::vector<ArgSpec> specs;
  std::apply(
      [&](const auto&... field) {
        (specs.push_back(
             {field.key,
              ArgTypeOf<std::remove_cvref_t<decltype(std::declval<Args>().*field.member)>>::value}),
         ...);
      },
      Args::fields());
  return specs;
}

namespace detail {

template <class T>
void decode_field(const Json& args, const char* key, T& out) {
  if constexpr (std::is_same_v<T, std::optional<Json>>) {
    if (args.is_object() && args.contains(key)) out = args.at(key);
  } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
    if (args.is_object() && args.contains(key) && !args.at(key).is_null())
      out = args.at(key).get<bool>();
  } else {
    out = args.at(key).template get<T>();
  }
}

}  // namespace detail

// The struct from arguments the dispatcher has already checked against arg_specs<Args>().
template <class Args>
Args decode_args(const Json& args) {
  Args decoded{};
  std::apply(
      [&](const auto&... field) {
        (detail::decode_field(args, field.key, decoded.*field.member), ...);
      },
      Args::fields());
  return decoded;
}

// The JSON result a body's answer becomes: a Result passes as it is; a plain value cannot fail.
template <class T>
Result<T> as_result(Result<T> answer) {
  return answer;
}
inline Result<Json> as_result(Json answer) { return answer; }
inline Result<JsonText> as_result(JsonText answer) { return answer; }

// The row for one declaration. `Returns` is the result's wire type (commands/wire_types.h).
template <class Args, class Returns, class Body>
CommandSpec command(std::string name, Lane lane, Body body) {
  using Answer = decltype(as_result(body(std::declval<const Args&>())));
  CommandSpec spec;
  spec.name = std::move(name);
  spec.args = arg_specs<Args>();
  spec.lane = lane;
  spec.result_type = Returns::ts();
  if constexpr (std::is_same_v<Answer, Result<JsonText>>) {
    spec.body = ReadyBody([body = std::move(body)](const Json& args) -> Result<JsonText> {
      return as_result(body(decode_args<Args>(args)));
    });
  } else {
    spec.body = CommandBody([body = std::move(body)](const Json& args) -> Result<Json> {
      return as_result(body(decode_args<Args>(args)));
    });
  }
  return spec;
}

}  // namespace thumbdeck
