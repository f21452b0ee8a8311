// The page security rules every shell must keep, as one table that each shell's tests run
// against their own shell: the headers on the page's files, and the secrets that must be
// refused. The dev host also runs the foreign origins and hosts.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "shell/page_headers.h"

namespace thumbdeck::testing {

struct ExpectedHeader {
  std::string name;  // lower case, as fetch() and HTTP clients report it
  std::string value;
};

inline std::vector<ExpectedHeader> expected_page_headers() {
  return {
      {"content-security-policy", kPageContentSecurityPolicy},
      {"x-content-type-options", "nosniff"},
      {"referrer-policy", "no-referrer"},
      {"cache-control", "no-store"},
  };
}

// Near misses of `good`: each must be refused exactly like no secret at all.
inline std::vector<std::string> refused_secrets(const std::string& good) {
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string flipped = good;
  flipped.back() = flipped.back() == 'a' ? 'b' : 'a';
  return {"",      good.substr(1), good.substr(0, good.size() - 1), good + "0",
          flipped, upper,          std::string(good.size(), 'f')};
}

// Origins and Host names of other sites, including DNS rebinding to loopback.
inline std::vector<std::string> foreign_origins(int port) {
  const std::string p = std::to_string(port);
  return {"http://example.com",
          "null",
          "http://127.0.0.1:1",
          "https://127.0.0.1:" + p,
          "http://127.0.0.1:" + p + ".example.com",
          "http://localhost.example.com:" + p};
}
inline std::vector<std::string> foreign_hosts(int port) {
  const std::string p = std::to_string(port);
  return {"attacker.example:80", "attacker.example:" + p, "127.0.0.1", "127.0.0.2:" + p,
          "localhost:" + p + "0"};
}

}  // namespace thumbdeck::testing
