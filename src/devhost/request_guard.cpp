/*
 * Checks that a request to the local development host names a loopback address and carries the
 * expected bearer token, and makes such tokens. The host and origin checks compare whole strings
 * against the loopback names plus the port, with no parsing or normalizing.
 */
#include "devhost/request_guard.h"

#include <sys/random.h>

#include <array>
#include <cstdio>

namespace thumbdeck {
namespace {

bool is_loopback_authority(const std::string& authority, int port) {
  const std::string suffix = ":" + std::to_string(port);
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
    // The match is exact: with port 8080, "localhost:8080" passes, but "localhost",
    // "localhost:8080/" and "LOCALHOST:8080" do not.
    if (authority == std::string(name) + suffix) return true;
  }
  return false;
}

}  // namespace

bool is_loopback_host(const std::string& host, int port) { return is_loopback_authority(host, port); }

bool is_loopback_origin(const std::string& origin, int port) {
  if (origin.empty()) return true;
  const std::string scheme = "http://";
  if (origin.rfind(scheme, 0) != 0) return false;
  return is_loopback_authority(origin.substr(scheme.size()), port);
}

bool token_matches(const std::string& presented, const std::string& expected) {
  if (expected.empty()) return false;
  // Every byte of expected is visited wherever the first mismatch lies, so the time taken depends
  // only on expected's length. A length difference alone already makes the result false.
  unsigned char diff = presented.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
    diff |= static_cast<unsigned char>(p ^ static_cast<unsigned char>(expected[i]));
  }
  return diff == 0;
}

std::optional<std::string> bearer_token(const std::string& authorization) {
  const std::string prefix = "Bearer ";
  if (authorization.rfind(prefix, 0) != 0) return std::nullopt;
  return authorization.substr(prefix.size());
}

std::string random_token() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // Short reads add to what is filled, and the loop asks again until all 16 bytes are random,
    // giving 32 hex digits.
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  std::string hex;
  char buffer[3];
  for (const unsigned char b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x", b);
    hex += buffer;
  }
  return hex;
}

}  // namespace thumbdeck
