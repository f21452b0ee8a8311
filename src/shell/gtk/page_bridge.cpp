// The native bridge's page script and message checks (see page_bridge.h).
// Implements: the injected script, message authentication and parsing, the event script.
// Lacks: WebKit calls; gtk_window.cpp owns those.
#include "shell/gtk/page_bridge.h"

#include "formats/json_input.h"
#include "common/secret.h"

namespace thumbdeck {
namespace {

// The top frame's bridge. `secret` and the handler live only in this closure; the exposed
// object is frozen so the page cannot swap `invoke` for something that leaks them.
constexpr const char* kScriptTemplate = R"JS((() => {
  'use strict';
  const secret = @SECRET@;
  const handler = window.webkit.messageHandlers.@HANDLER@;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  // The controller record straight from the web process extension's shared copy, when it is
  // there: the same reply text the message would bring, without the message. Taken now, before
  // the page's own scripts run.
  const readState = typeof window.__THUMBDECK_CONTROLLER_STATE__ === 'function'
    ? window.__THUMBDECK_CONTROLLER_STATE__ : null;
  let stateVersion = -1;
  let stateReply = null;
  const mirroredState = () => {
    const found = readState(stateVersion);
    if (found === null) return null;
    if (found !== stateVersion) {
      stateVersion = found[0];
      stateReply = '{"ok":true,"value":' + found[1] + '}';
    }
    return stateReply;
  };
  let eventHandler = null;
  const native = {
    platform: @PLATFORM@,
    invoke(cmd, args) {
      if (readState !== null && cmd === 'get_controller_state') {
        const reply = mirroredState();
        if (reply !== null) return Promise.resolve(reply);
      }
      return post(secret + stringify({ cmd: String(cmd), args: args === undefined ? {} : args }));
    },
    setEventHandler(handler) {
      eventHandler = typeof handler === 'function' ? handler : null;
      return post(secret + '{"subscribe":true}');
    },
  };
  Object.defineProperty(native, '__deliver', {
    value(events) {
      for (const [event, payload] of events) {
        if (eventHandler === null) return;
        try { eventHandler(event, payload); } catch (error) { console.error(error); }
      }
    },
  });
  Object.defineProperty(window, '__THUMBDECK_NATIVE__', {
    value: Object.freeze(native), writable: false, enumerable: false, configurable: false,
  });
})();
)JS";

// Replaces every occurrence of placeholder. Each new search starts just past the inserted value,
// so a value that itself contains the placeholder is never rescanned and the loop cannot run
// forever.
void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string bridge_user_script(std::string_view secret, std::string_view platform) {
  std::string script = kScriptTemplate;
  // The secret and the platform go in as quoted, escaped JSON string literals, so quotes or
  // backslashes in them cannot break out of the script. The handler name is a fixed identifier and
  // is inserted bare.
  replace_all(script, "@SECRET@", to_json_text(Json(std::string(secret))));
  replace_all(script, "@HANDLER@", kBridgeHandlerName);
  replace_all(script, "@PLATFORM@", to_json_text(Json(std::string(platform))));
  return script;
}

Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view secret) {
  // Short input and a wrong prefix are refused before anything is parsed. An empty secret is
  // refused outright, because every text would start with it and pass the check.
  if (text.size() < secret.size() || secret.empty() ||
      !secret_matches(text.substr(0, secret.size()), secret)) {
    return make_error("Refused: the message did not come from the application page");
  }
  // The page's JSON is outside input: the nesting limit applies before anything copies it.
  auto parsed = parse_outside_json(text.substr(secret.size()));
  if (!parsed) return make_error("Malformed bridge message: " + parsed.error());
  Json& body = *parsed;
  // Arrays, strings, numbers and other non-object JSON are refused here, after the outside parser
  // has applied its nesting limit.
  if (!body.is_object()) return make_error("Malformed bridge message: not a JSON object");
  // Only a subscribe value equal to true makes this a subscription, and it wins over any cmd in
  // the same object. A missing or false flag falls through to the command check.
  if (const auto it = body.find("subscribe"); it != body.end() && *it == true) {
    return BridgeMessage{BridgeSubscribe{}};
  }
  // A cmd that is missing or not a string, such as 5, is refused rather than converted.
  const auto cmd = body.find("cmd");
  if (cmd == body.end() || !cmd->is_string()) {
    return make_error("Malformed bridge message: no command name");
  }
  // Missing args become an empty object, matching the page script, which sends {} for undefined.
  // Args that are present are moved out as they are, whatever their JSON type.
  const auto args = body.find("args");
  return BridgeMessage{BridgeInvoke{cmd->get<std::string>(),
                                    args == body.end() ? Json::object() : std::move(*args)}};
}

// Builds one call that carries the whole batch as pairs. For example, events a with {} and b with
// 1 give __deliver([["a",{}],["b",1]]). The page's __deliver stops and drops the rest of the batch
// as soon as it finds no handler set.
std::string event_delivery_script(const std::vector<PendingEvent>& events) {
  Json batch = Json::array();
  for (const auto& [name, payload] : events) batch.push_back(Json::array({name, payload}));
  return "window.__THUMBDECK_NATIVE__.__deliver(" + to_json_text(batch) + ");";
}

}  // namespace thumbdeck
