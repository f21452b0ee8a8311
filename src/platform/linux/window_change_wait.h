// The wait the window-change sources share: one descriptor the window system speaks on, an
// eventfd that interrupt() writes, and a time limit, through poll(2).
#pragma once

#include <chrono>

#include "platform/posix/file_descriptor.h"

namespace thumbdeck {

class WaitInterrupt {
 public:
  WaitInterrupt();
  // Makes the current or the next wait end at once. Any thread.
  void raise() const;
  int fd() const { return fd_.get(); }
  // Reads what raise() left; true when there was something.
  bool drain() const;

 private:
  UniqueFd fd_;
};

enum class WaitEnd { Ready, Interrupted, TimedOut };

// Waits until `source` is readable (-1: no source, only the interrupt and the time), the
// interrupt is raised (and drained) or `limit` passes. A source that hung up counts as ready:
// the caller then finds the connection closed.
WaitEnd wait_for_source(int source, const WaitInterrupt& interrupt,
                        std::chrono::milliseconds limit);

}  // namespace thumbdeck
