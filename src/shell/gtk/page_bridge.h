// The page side of the native bridge and the checks on what comes back through it.
//
// Implements: the script injected into the top frame (it defines
// window.__THUMBDECK_NATIVE__ and keeps the secret inside its closure), reading and
// authenticating the messages the script posts against the per-launch secret, and the script
// that hands queued events to the page. invoke() resolves with the reply record of
// common/reply.h.
// Lacks: anything WebKit-specific; the window wires these into WebKitGTK.
//
// Why a secret: the script message handler is reachable from every frame of the page,
// including cross-origin frames (the help panel embeds one), and WebKit does not say which
// frame posted a message. Only the top frame's injected closure knows the secret.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/reply.h"
#include "common/result.h"
#include "shell/event_queue.h"

namespace thumbdeck {

// window.webkit.messageHandlers.<name> in the page.
inline constexpr const char* kBridgeHandlerName = "thumbdeck";
// The per-launch secret: 32 random bytes (common/secret.h) written as lower-case hex.
inline constexpr std::size_t kBridgeSecretBytes = 32;
inline constexpr std::size_t kBridgeSecretLength = 2 * kBridgeSecretBytes;

// The document-start script for the top frame.
std::string bridge_user_script(std::string_view secret, std::string_view platform);

struct BridgeInvoke {
  std::string command;
  Json args;
};
struct BridgeSubscribe {};
using BridgeMessage = std::variant<BridgeInvoke, BridgeSubscribe>;

// Reads one posted message: the secret, then a JSON object {"cmd", "args"} or
// {"subscribe": true}. Anything without the right secret is refused before it is parsed.
Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view secret);

// Script for the top frame that hands `events` to the page's handler, in order.
std::string event_delivery_script(const std::vector<PendingEvent>& events);

}  // namespace thumbdeck
