// The watcher's latest finding behind its own lock: written by the focus watcher's thread, read
// by the window-context and engine commands. Held only for a copy.
#pragma once

#include <mutex>
#include <utility>

#include "focus/detection.h"

namespace thumbdeck {

class FocusReport {
 public:
  FocusFinding get() const {
    std::lock_guard lock(mutex_);
    return finding_;
  }
  void set(FocusFinding finding) {
    std::lock_guard lock(mutex_);
    finding_ = std::move(finding);
  }

 private:
  mutable std::mutex mutex_;
  FocusFinding finding_;
};

}  // namespace thumbdeck
