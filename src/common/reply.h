// A command's answer as the shells hand it to the page: the record {"ok": true, "value": ...}
// or {"ok": false, "error": "..."}, with "code" after the error when the failure carries one
// (common/error_codes.h). One definition for the window's bridge and the dev host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.h"
#include "common/json_writer.h"

namespace thumbdeck {

struct Reply {
  bool ok = false;
  Json value;            // the result, or the error as a JSON string
  JsonText ready_value;  // when set, the result as JSON text, and `value` is unused
  std::string code;      // a failure's stable code; empty for most

  static Reply success(Json v) { return {true, std::move(v), nullptr, {}}; }
  static Reply success_text(JsonText text) { return {true, nullptr, std::move(text), {}}; }
  static Reply failure(const std::string& text, std::string code = {}) {
    return {false, Json(text), nullptr, std::move(code)};
  }
  std::string error_text() const {
    return value.is_string() ? value.get<std::string>() : value.dump();
  }
};

using ReplyCallback = std::function<void(Reply)>;

// JSON text that never throws: invalid UTF-8 from a command or a helper is replaced by U+FFFD.
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The wire record of a reply, as compact JSON text.
inline std::string reply_record(const Reply& reply) {
  if (reply.ok && reply.ready_value) {
    static constexpr std::string_view kHead = "{\"ok\":true,\"value\":";
    std::string record;
    record.reserve(kHead.size() + reply.ready_value->size() + 1);
    record.append(kHead).append(*reply.ready_value).push_back('}');
    return record;
  }
  if (reply.ok) return "{\"ok\":true,\"value\":" + to_json_text(reply.value) + "}";
  std::string record = "{\"ok\":false,\"error\":" + to_json_text(Json(reply.error_text()));
  if (!reply.code.empty()) record += ",\"code\":" + to_json_text(Json(reply.code));
  return record + "}";
}

}  // namespace thumbdeck
