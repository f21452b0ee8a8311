// A private X server for tests: Xvfb on a display number it picks itself (-displayfd),
// stopped when the fixture is destroyed.
#pragma once

#include <sys/types.h>

#include <string>

namespace thumbdeck::testing {

class PrivateXvfb {
 public:
  // Starts Xvfb with a 1920x1080x24 screen; display() is empty when it could not start.
  PrivateXvfb();
  ~PrivateXvfb();
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;

  const std::string& display() const { return display_; }  // ":NN"
  bool ok() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace thumbdeck::testing
