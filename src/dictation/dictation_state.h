// The dictation relay's managed slot: the speech helper's process, behind its own lock.
// Empty until the first dictation starts the helper.
#pragma once

#include <mutex>

namespace thumbdeck {

struct DictationState {
  std::mutex mutex;
};

}  // namespace thumbdeck
