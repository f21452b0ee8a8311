// A fresh temporary directory, removed with everything in it when the fixture ends.
#pragma once

#include <filesystem>

namespace thumbdeck::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace thumbdeck::testing
