// A clock that moves only when the test advances it, starting an hour past the epoch.
#pragma once

#include <chrono>
#include <cstdint>

#include "engine/clock.h"

namespace thumbdeck {

class ManualClock final : public Clock {
 public:
  Instant now() const override { return now_; }
  void advance(std::chrono::milliseconds by) { now_ += by; }
  std::int64_t elapsed_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count();
  }

 private:
  Instant start_ = Instant{} + std::chrono::hours(1);
  Instant now_ = start_;
};

}  // namespace thumbdeck
