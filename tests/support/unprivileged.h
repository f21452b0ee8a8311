// Runs a piece of a test where file permissions apply.
#pragma once

#include <functional>
#include <string>

namespace thumbdeck::testing {

// Runs `body` where directory permissions apply: as root (which ignores them) in a forked child
// that has become "nobody", otherwise in this process. Returns the body's text.
std::string run_unprivileged(const std::function<std::string()>& body);

}  // namespace thumbdeck::testing
