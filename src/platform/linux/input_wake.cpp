// Linux wait for game controller input (see input_wake.h).
#include "platform/linux/input_wake.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace thumbdeck {

// A udev monitor of the subsystems SDL finds controllers in, filtered in the kernel so that
// other devices' events never wake the engine.
struct InputWake::Udev {
  // Both handles stay null until open() creates them, so the destructor frees only what was made,
  // the monitor before the context it came from.
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  ~Udev() {
    if (monitor != nullptr) udev_monitor_unref(monitor);
    if (context != nullptr) udev_unref(context);
  }
  // False on the first step that fails, leaving a partly opened object; create() then drops it,
  // and the destructor frees what it got.
  bool open() {
    context = udev_new();
    if (context == nullptr) return false;
    monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr) return false;
    // Both subsystem filters go in before enable_receiving, which applies them to the monitor's
    // socket.
    return udev_monitor_filter_add_match_subsystem_devtype(monitor, "input", nullptr) >= 0 &&
           udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) >= 0 &&
           udev_monitor_enable_receiving(monitor) >= 0;
  }
  int fd() const { return udev_monitor_get_fd(monitor); }
};

InputWake::InputWake() = default;

InputWake::~InputWake() = default;

// The epoll set and the eventfd are required, and their failure is an error; udev and inotify are
// optional. Each optional source that works adds one to hotplug_sources_: with udev open and only
// /dev watched, it is 2.
Result<std::unique_ptr<InputWake>> InputWake::create(const Sources& sources) {
  std::unique_ptr<InputWake> wake(new InputWake());
  wake->epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
  if (!wake->epoll_.valid()) return make_error(std::string("epoll: ") + std::strerror(errno));
  // Non-blocking, so drain_ready's read loop ends once the counter is zero.
  wake->wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake->wake_.valid() || !wake->add(wake->wake_.get()))
    return make_error(std::string("eventfd: ") + std::strerror(errno));
  if (sources.udev) {
    auto udev = std::make_unique<Udev>();
    // A udev that fails to open or join the set is dropped, and waits go on without it.
    if (udev->open() && wake->add(udev->fd())) {
      wake->udev_ = std::move(udev);
      ++wake->hotplug_sources_;
    }
  }
  wake->inotify_.reset(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (wake->inotify_.valid() && wake->add(wake->inotify_.get())) {
    for (const auto& directory : sources.hotplug_directories) {
      // IN_ATTRIB reports permission changes on device nodes.
      const uint32_t mask = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;
      if (inotify_add_watch(wake->inotify_.get(), directory.c_str(), mask) >= 0)
        ++wake->hotplug_sources_;
    }
  }
  return wake;
}

bool InputWake::add(int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  return epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

bool InputWake::watch_device(const std::string& path) {
  // One descriptor per path: a path already watched is not opened again.
  if (devices_.contains(path)) return true;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() || !add(fd.get())) return false;
  devices_.emplace(path, std::move(fd));
  return true;
}

void InputWake::forget_device(const std::string& path) {
  const auto it = devices_.find(path);
  if (it == devices_.end()) return;
  // Leaves the epoll set before erase closes the descriptor.
  epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->second.get(), nullptr);
  devices_.erase(it);
}

bool InputWake::wait(std::chrono::milliseconds timeout) {
  // At most 16 ready sources are handled per wait; epoll is level-triggered here, so any others
  // end the next wait at once.
  std::array<epoll_event, 16> ready{};
  // A timeout past INT_MAX milliseconds is clamped to INT_MAX, since epoll_wait takes an int.
  const auto limit = static_cast<int>(
      std::min<std::chrono::milliseconds::rep>(timeout.count(), std::numeric_limits<int>::max()));
  int count = epoll_wait(epoll_.get(), ready.data(), static_cast<int>(ready.size()), limit);
  // A signal counts as an early end; any other error returns false, as a timeout does.
  if (count < 0) return errno == EINTR;
  for (int i = 0; i < count; ++i) drain_ready(ready[static_cast<std::size_t>(i)].data.fd);
  return count > 0;
}

void InputWake::wake() {
  const std::uint64_t one = 1;
  // Each write adds to the counter, so several wake() calls before a wait end only one wait; the
  // result is ignored.
  [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void InputWake::drain_ready(int fd) {
  // Every queued udev event is received and freed until none is left.
  if (udev_ && fd == udev_->fd()) {
    while (udev_device* device = udev_monitor_receive_device(udev_->monitor))
      udev_device_unref(device);
    return;
  }
  // One read of the eventfd resets its counter; inotify events are read until the queue is empty.
  if (fd == wake_.get() || fd == inotify_.get()) {
    std::array<char, 4096> buffer{};
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    return;
  }
  // Any other descriptor is a watched device file.
  drain_device(fd);
}

// A device's reports are read and dropped; a device that is gone (ENODEV) leaves the set, so
// that its hang-up does not end every wait until SDL closes it.
void InputWake::drain_device(int fd) {
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    // EOF, or an error other than EAGAIN or EWOULDBLOCK (an unplugged device gives ENODEV), means
    // the device is gone.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      // The map is keyed by path, so the descriptor is searched for; the loop breaks because erase
      // invalidates the iterator.
      for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->second.get() != fd) continue;
        epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        devices_.erase(it);
        break;
      }
    }
    return;
  }
}

}  // namespace thumbdeck
