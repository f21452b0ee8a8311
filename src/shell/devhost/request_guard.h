// Who may talk to the dev host: only this machine's loopback, and only with the token. The
// Host check stops DNS-rebinding pages; the Origin check stops pages of other sites that a
// browser on this machine shows.
#pragma once

#include <optional>
#include <string>

namespace thumbdeck {

// True when `host` (a Host header) names a loopback address with the given port.
bool is_loopback_host(const std::string& host, int port);
// True when `origin` is absent (empty) or a loopback http origin with the given port.
bool is_loopback_origin(const std::string& origin, int port);
// The token of an "Authorization: Bearer TOKEN" header.
std::optional<std::string> bearer_token(const std::string& authorization);

}  // namespace thumbdeck
