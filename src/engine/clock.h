// The engine's time source. The live engine reads the system's monotonic clock; tests drive
// a manual one so that hold times, key repeat and retry throttles play out exactly.
#pragma once

#include <chrono>

namespace thumbdeck {

using MonotonicClock = std::chrono::steady_clock;
using Instant = MonotonicClock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  Instant now() const override { return MonotonicClock::now(); }
};

}  // namespace thumbdeck
