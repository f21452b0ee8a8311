// Waiting for game controller input on Linux, for the SDL backend's wait.
// Implements: one epoll set over the controllers' own device files (each opened a second time,
// read-only, so the kernel hands this file every report it hands SDL's), the hot-plug sources
// (a udev monitor of the "input" and "hidraw" subsystems, and inotify on /dev/input and /dev
// for systems without udev, where SDL watches the same directories), and an eventfd that wake()
// and virtual controllers write. Whatever ended a wait is read and dropped; SDL reads its own
// copy when the engine pumps its events next.
// Lacks: anything that tells which device spoke; the engine rereads them all anyway.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/posix/file_descriptor.h"

namespace thumbdeck {

class InputWake {
 public:
  struct Sources {
    bool udev = true;
    // Directories whose entries appearing, going or changing permissions end a wait.
    std::vector<std::filesystem::path> hotplug_directories = {"/dev/input", "/dev"};
  };

  static Result<std::unique_ptr<InputWake>> create(const Sources& sources);
  ~InputWake();
  InputWake(const InputWake&) = delete;
  InputWake& operator=(const InputWake&) = delete;

  // Adds a device file to the set; false when it cannot be opened.
  bool watch_device(const std::string& path);
  void forget_device(const std::string& path);
  // Whether a controller plugged in or out ends a wait.
  bool watches_hotplug() const { return hotplug_sources_ > 0; }

  // Blocks until a source is ready, wake() was called, or `timeout` passed; reads and drops
  // what the ready sources hold. Returns true when something ended it before its time.
  bool wait(std::chrono::milliseconds timeout);
  // Ends the current or the next wait. Any thread.
  void wake();

 private:
  struct Udev;
  InputWake();
  bool add(int fd);
  void drain_ready(int fd);
  void drain_device(int fd);

  UniqueFd epoll_;
  UniqueFd wake_;
  UniqueFd inotify_;
  std::unique_ptr<Udev> udev_;
  int hotplug_sources_ = 0;
  std::map<std::string, UniqueFd> devices_;
};

}  // namespace thumbdeck
