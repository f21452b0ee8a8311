// A temporary home for adapter tests: an environment of its own (HOME, PATH, SHELL), files
// under it, and a scripted launcher that answers `--version` for the tools a test installs.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "adapters/adapter_flows.h"
#include "adapters/catalogue.h"
#include "platform/fake/fake_process.h"
#include "support/temp_dir.h"

namespace thumbdeck::testing {

// Reads the whole file as raw bytes. A missing or unreadable file gives an empty string rather
// than an error, so tests can read a manifest that may not exist and compare it to an empty
// string.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates any missing parent directories, then truncates the file and writes it. A failure to open
// or write is silent.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each instance owns its own TempDir as its home, so two homes never share files.
class AdapterHome {
 public:
  // The handler looks up argv[0] in versions_ at each run, so tools installed after construction
  // are seen. An unknown name fails with "<name>: not found"; a known one exits 0 and prints its
  // version followed by a newline.
  AdapterHome() : launcher_(std::make_shared<fake::FakeProcessLauncher>()) {
    // HOME points at the temporary directory. SHELL names zsh, which terminal detection reports as
    // "zsh" (see DetectionGatesInstallAndRepair).
    variables_["HOME"] = home().string();
    variables_["SHELL"] = "/bin/zsh";
    launcher_->on_run([this](const ProcessRequest& request) -> Result<ProcessOutcome> {
      const auto it = versions_.find(request.argv.at(0));
      if (it == versions_.end()) return make_error(request.argv.at(0) + ": not found");
      return fake::FakeProcessLauncher::exited(0, it->second + "\n");
    });
  }

  const std::filesystem::path& home() const { return dir_.path(); }
  std::map<std::string, std::string>& variables() { return variables_; }
  const std::shared_ptr<fake::FakeProcessLauncher>& launcher() const { return launcher_; }

  // Makes `name --version` (the bare name, as found on the search path) print `version`.
  void install_tool(const std::string& name, const std::string& version) {
    versions_[name] = version;
  }
  // Gives all three tools the versions the flow tests install against successfully.
  void install_all_tools() {
    install_tool("claude", "2.1.18 (Claude Code)");
    install_tool("gemini", "0.35.0");
    install_tool("codex", "codex-cli 0.145.0");
  }

  // The lookup captures this and reads variables_ live, so later edits made through variables()
  // are seen by it. An unset name gives nullopt.
  EnvironmentLookup environment() const {
    return [this](const char* name) -> std::optional<std::string> {
      const auto it = variables_.find(name);
      if (it == variables_.end()) return std::nullopt;
      return it->second;
    };
  }

  // Detection receives a raw launcher pointer, which stays valid while this AdapterHome lives. The
  // system directories are cleared so that detection depends only on this fake environment and
  // launcher.
  AdapterFlowSetup flow_setup() const {
    AdapterFlowSetup setup;
    setup.detection.environment = environment();
    setup.detection.launcher = launcher_.get();
    setup.detection.system_directories = {};
    return setup;
  }

  // Dereferences the optional path without checking, so call it only for profiles that have a
  // config or manifest path.
  std::filesystem::path config(Profile profile) const { return *config_path(profile, home()); }
  std::filesystem::path manifest(Profile profile) const { return *manifest_path(profile, home()); }

 private:
  TempDir dir_;
  std::map<std::string, std::string> variables_;
  std::map<std::string, std::string> versions_;
  std::shared_ptr<fake::FakeProcessLauncher> launcher_;
};

}  // namespace thumbdeck::testing
