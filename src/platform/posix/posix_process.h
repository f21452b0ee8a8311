// The child-process facility for POSIX systems (Linux and macOS alike).
#pragma once

#include <memory>

#include "platform/process.h"

namespace thumbdeck {

std::shared_ptr<ProcessLauncher> make_posix_process_launcher();

}  // namespace thumbdeck
