// One owner for POSIX file descriptors, and reading one to its end: shared by the child
// processes, the safe file replacement and the settings store.
#pragma once

#include <unistd.h>

#include <string>

#include "common/result.h"

namespace thumbdeck {

// A descriptor closed on destruction; movable, not copyable. -1 holds nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Reads an open descriptor to its end (EINTR retried); the error is the system's text.
Result<std::string> read_all(int fd);

}  // namespace thumbdeck
