/*
 * Runs poll(2) over an eventfd counter and an optional source descriptor until the source is
 * readable or hung up, raise() has bumped the counter, or a steady-clock deadline passes. drain()
 * reads the counter back to zero so the next wait blocks again.
 */
#include "platform/linux/window_change_wait.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace thumbdeck {

WaitInterrupt::WaitInterrupt() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WaitInterrupt::raise() const {
  const std::uint64_t one = 1;
  if (!fd_.valid()) return;
  // A full counter already ends the next wait: nothing to do when the write fails.
  [[maybe_unused]] const ssize_t written = ::write(fd_.get(), &one, sizeof one);
}

bool WaitInterrupt::drain() const {
  std::uint64_t count = 0;
  return fd_.valid() && ::read(fd_.get(), &count, sizeof count) == sizeof count && count > 0;
}

WaitEnd wait_for_source(int source, const WaitInterrupt& interrupt,
                        std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  pollfd fds[2] = {{interrupt.fd(), POLLIN, 0}, {source, POLLIN, 0}};
  const nfds_t count = source >= 0 ? 2 : 1;
  for (;;) {
    // The remaining time comes from the fixed deadline on each pass and is rounded up, so a 0.4 ms
    // remainder waits 1 ms instead of polling at 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int ready = ::poll(fds, count, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return WaitEnd::TimedOut;
    // A wake that drain() finds empty does not end the wait; the source and the deadline are
    // checked next.
    if ((fds[0].revents & POLLIN) != 0 && interrupt.drain()) return WaitEnd::Interrupted;
    if (count == 2 && fds[1].revents != 0) return WaitEnd::Ready;
    if (Clock::now() >= deadline) return WaitEnd::TimedOut;
  }
}

}  // namespace thumbdeck
