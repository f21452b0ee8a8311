// Secrets shared with the page: the window bridge's per-launch secret and the dev host's
// token. One way to make them and one way to compare them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace thumbdeck {

// Fills `size` bytes at `out` from a random source, or says why it could not.
using RandomSource = std::function<Status(void* out, std::size_t size)>;

// The system's cryptographic random source (getentropy).
Status system_random(void* out, std::size_t size);

// `byte_count` random bytes as lower-case hex. A source that fails is an error, never retried.
Result<std::string> random_hex_secret(std::size_t byte_count,
                                      const RandomSource& source = system_random);

// Compares in time that depends only on the lengths, so a guess learns nothing from timing.
// An empty expected secret matches nothing.
bool secret_matches(std::string_view presented, std::string_view expected);

}  // namespace thumbdeck
