// The native bridge's page script and message checks (see webkit_bridge.h).
// Implements: secret generation from getrandom(2) with a /dev/urandom fallback, constant-time
// comparison (a dozen lines; no Debian library worth a dependency offers just this), the
// injected script, message parsing and the reply and event texts.
// Lacks: WebKit calls; webkit_window.cpp owns those.
#include "platform/linux/webkit_bridge.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace thumbdeck {
namespace {

// Each random byte becomes two hex digits, so the secret needs half its length in bytes; a length
// of 64 would take 32 bytes.
constexpr std::size_t kSecretBytes = kBridgeSecretLength / 2;

// JSON text that never throws: invalid UTF-8 from a command or a helper is replaced.
std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// getrandom may return fewer bytes than asked, so it loops until the array is full. EINTR retries,
// and any other error returns false with errno left for the caller's message.
bool fill_from_getrandom(std::array<unsigned char, kSecretBytes>& bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

// A fallback for when getrandom fails. A read error other than EINTR, or end of file, stops the
// loop, and only a completely filled array counts as success.
bool fill_from_urandom(std::array<unsigned char, kSecretBytes>& bytes) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return filled == bytes.size();
}

// The top frame's bridge. `secret` and the handler live only in this closure; the exposed
// object is frozen so the page cannot swap `invoke` for something that leaks them.
constexpr const char* kScriptTemplate = R"JS((() => {
  'use strict';
  const secret = @SECRET@;
  const handler = window.webkit.messageHandlers.@HANDLER@;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  let eventHandler = null;
  const native = {
    platform: @PLATFORM@,
    invoke(cmd, args) {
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

// The search resumes after the inserted value, so a value that itself contains the placeholder is
// not expanded again.
void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

Result<std::string> make_bridge_secret() {
  std::array<unsigned char, kSecretBytes> bytes{};
  // The urandom source is tried only when getrandom fails, so errno here comes from the last
  // failing call.
  if (!fill_from_getrandom(bytes) && !fill_from_urandom(bytes)) {
    return make_error(std::string("Could not read the system's random source: ") +
                      std::strerror(errno));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  secret.reserve(kBridgeSecretLength);
  // The high nibble comes first: byte 0xa7 becomes 'a' then '7'.
  for (const unsigned char byte : bytes) {
    secret.push_back(kHex[byte >> 4]);
    secret.push_back(kHex[byte & 0x0f]);
  }
  return secret;
}

// Only the lengths are compared early. The OR of the XORs is nonzero if any pair differs, and
// every byte is visited wherever the first mismatch lies.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// The secret and platform go in as JSON string literals, quoted and escaped, so they become
// JavaScript strings. The handler name is inserted as it stands.
std::string bridge_user_script(std::string_view secret, std::string_view platform) {
  std::string script = kScriptTemplate;
  replace_all(script, "@SECRET@", to_json_text(Json(std::string(secret))));
  replace_all(script, "@HANDLER@", kBridgeHandlerName);
  replace_all(script, "@PLATFORM@", to_json_text(Json(std::string(platform))));
  return script;
}

// The expected text is the secret followed directly by JSON, as the script's post builds it. The
// size check comes first so substr stays in range, and an empty secret is refused so it cannot
// match any text.
Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view secret) {
  if (text.size() < secret.size() || secret.empty() ||
      !constant_time_equal(text.substr(0, secret.size()), secret)) {
    return make_error("Refused: the message did not come from the application page");
  }
  // Parsing with exceptions off yields a discarded value on bad JSON instead of throwing.
  const Json body = Json::parse(text.substr(secret.size()), nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return make_error("Malformed bridge message: not a JSON object");
  }
  // "subscribe": true wins over any cmd in the same object.
  if (const auto it = body.find("subscribe"); it != body.end() && *it == true) {
    return BridgeMessage{BridgeSubscribe{}};
  }
  const auto cmd = body.find("cmd");
  if (cmd == body.end() || !cmd->is_string()) {
    return make_error("Malformed bridge message: no command name");
  }
  const auto args = body.find("args");
  // A missing args becomes an empty object; args of any other type pass through unchanged.
  return BridgeMessage{
      BridgeInvoke{cmd->get<std::string>(), args == body.end() ? Json::object() : *args}};
}

std::string reply_record(const Reply& reply) {
  if (reply.ok) return "{\"ok\":true,\"value\":" + to_json_text(reply.value) + "}";
  return "{\"ok\":false,\"error\":" + to_json_text(Json(reply.error_text())) + "}";
}

// Each event becomes a [name, payload] pair, which matches the destructuring done by the script's
// __deliver.
std::string event_delivery_script(const std::vector<PendingEvent>& events) {
  Json batch = Json::array();
  for (const auto& [name, payload] : events) batch.push_back(Json::array({name, payload}));
  return "window.__THUMBDECK_NATIVE__.__deliver(" + to_json_text(batch) + ");";
}

}  // namespace thumbdeck
