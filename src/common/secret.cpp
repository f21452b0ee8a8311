// Random secrets and their comparison. A dozen lines each; no Debian library worth a
// dependency offers just this.
#include "common/secret.h"

#include <unistd.h>
#if defined(__APPLE__)
#include <sys/random.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace thumbdeck {

// Fills the buffer in chunks of at most 256 bytes, so a 600-byte request takes calls of 256, 256
// and 88. The first failing call ends it with errno's text, and only the chunks before it are
// filled.
Status system_random(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  // getentropy hands out at most 256 bytes per call.
  for (std::size_t done = 0; done < size;) {
    const std::size_t chunk = std::min<std::size_t>(256, size - done);
    if (getentropy(bytes + done, chunk) != 0) {
      return make_error(std::string("Could not read the system's random source: ") +
                        std::strerror(errno));
    }
    done += chunk;
  }
  return {};
}

// Each byte becomes two hex digits, high half first, so 0x3c gives "3c" and 16 bytes give 32
// characters. A failing source is passed up through TD_TRY before any text is built.
Result<std::string> random_hex_secret(std::size_t byte_count, const RandomSource& source) {
  std::vector<unsigned char> bytes(byte_count);
  TD_TRY(source(bytes.data(), bytes.size()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  secret.reserve(byte_count * 2);
  for (const unsigned char byte : bytes) {
    secret.push_back(kHex[byte >> 4]);
    secret.push_back(kHex[byte & 0x0f]);
  }
  return secret;
}

bool secret_matches(std::string_view presented, std::string_view expected) {
  // Only a length difference returns early. Otherwise every position is XORed into one
  // accumulator, which is checked once at the end, so the loop's length does not depend on where
  // the first difference lies.
  if (expected.empty() || presented.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(presented[i] ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace thumbdeck
