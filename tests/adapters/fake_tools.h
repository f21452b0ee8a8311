// Fake tools are small scripts in directories of a temporary search path, run by the real
// launcher; the process's own PATH is pointed there too, because a bare name is found through it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/cli_detection.h"
#include "platform/posix/posix_process.h"
#include "support/temp_dir.h"

namespace thumbdeck::testing {

class FakeToolsTest : public ::testing::Test {
 public:  // table cases change the tools through the fixture
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    launcher_ = make_posix_process_launcher();
    setup_.launcher = launcher_.get();
    setup_.system_directories = {};
    setup_.environment = [this](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "PATH") return search_path_;
      return std::nullopt;
    };
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  // Writes `dir/name` under the root as an executable shell script running `body`.
  std::filesystem::path tool(const std::string& dir, const std::string& name,
                             const std::string& body) {
    const std::filesystem::path directory = root_.path() / dir;
    std::filesystem::create_directories(directory);
    const std::filesystem::path path = directory / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  // Makes the search path these directories under the root, in this order.
  void use_path(const std::vector<std::string>& dirs) {
    search_path_.clear();
    for (const std::string& dir : dirs)
      search_path_ += (search_path_.empty() ? "" : ":") + (root_.path() / dir).string();
    ::setenv("PATH", search_path_.c_str(), 1);
  }

  TempDir root_;
  std::string saved_path_;
  std::string search_path_;
  std::shared_ptr<ProcessLauncher> launcher_;
  DetectionSetup setup_;
};

}  // namespace thumbdeck::testing
