/*
 * Compares Host and Origin header values with the loopback names at the server's port, and takes
 * the token out of an Authorization value.
 */
#include "shell/devhost/request_guard.h"

namespace thumbdeck {
namespace {

bool is_loopback_authority(const std::string& authority, int port) {
  const std::string suffix = ":" + std::to_string(port);
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (authority == std::string(name) + suffix) return true;
  }
  return false;
}

}  // namespace

bool is_loopback_host(const std::string& host, int port) {
  return is_loopback_authority(host, port);
}

bool is_loopback_origin(const std::string& origin, int port) {
  // An absent Origin passes here, and only the http scheme is accepted, not https.
  if (origin.empty()) return true;
  const std::string scheme = "http://";
  if (origin.rfind(scheme, 0) != 0) return false;
  return is_loopback_authority(origin.substr(scheme.size()), port);
}

std::optional<std::string> bearer_token(const std::string& authorization) {
  const std::string prefix = "Bearer ";
  // The prefix match is case-sensitive, so "bearer x" gives nothing. The rest is returned as it
  // is, and may be empty.
  if (authorization.rfind(prefix, 0) != 0) return std::nullopt;
  return authorization.substr(prefix.size());
}

}  // namespace thumbdeck
