// Adapter status and flows: the status of all four profiles with three fake tools (scripts on
// a temporary search path that answer at once, so process start-up dominates) and with the
// real tools when they are installed, each as a repeat status (the tools' answers remembered)
// and as a refresh (every tool asked again); install followed by restore of each tool on a 100 KB
// file, on the temporary directory's disk and on tmpfs (/dev/shm), where the sync is nearly free.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "adapters/adapter_commands.h"
#include "adapters/adapter_flows.h"
#include "platform/fake/fake_process.h"
#include "platform/posix/posix_process.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

// Owns a uniquely named directory made by mkdtemp under `base` and deletes it with all its
// contents on destruction; if mkdtemp fails, `path_` stays empty and `path()` returns an empty
// path.
class ScratchDir {
 public:
  explicit ScratchDir(const fs::path& base) {
    // mkdtemp overwrites the trailing six X's in place, so the pattern must live in a writable
    // buffer, which std::string::data() gives since C++17.
    std::string pattern = (base / "thumbdeck-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload of remove_all reports failures instead of throwing, so the
    // destructor cannot throw.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates any missing parent directories first, then truncates and writes the file, so an existing
// file is replaced whole.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Three shell scripts in a scratch bin directory each print one fixed version line and exit, and
// PATH names only that directory, so each status run measures process start-up rather than tool
// work.
void BM_StatusWithFakeTools(benchmark::State& state) {
  ScratchDir dir(fs::temp_directory_path());
  const fs::path bin = dir.path() / "bin";
  for (const auto& [name, version] :
       std::map<std::string, std::string>{{"claude", "2.1.18 (Claude Code)"},
                                          {"gemini", "0.35.0"},
                                          {"codex", "codex-cli 0.145.0"}}) {
    write_file(bin / name, "#!/bin/sh\necho '" + version + "'\n");
    // owner_all grants read, write and execute to the owner only, which is enough for this process
    // to run the scripts.
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  // An unset PATH is saved as an empty string; it is put back after the timed loop.
  const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.c_str(), 1);
  AdapterCommandSetup setup;
  setup.processes = make_posix_process_launcher();
  setup.system_directories = {};
  const std::string home = (dir.path() / "home").string();
  // The lambda captures `home` and `bin` by reference; both are locals declared before `commands`,
  // so they outlive every call. Only three names get an answer, and every other name reads as
  // unset.
  setup.environment = [&](const char* name) -> std::optional<std::string> {
    const std::string key = name;
    if (key == "HOME") return home;
    if (key == "PATH") return bin.string();
    if (key == "SHELL") return "/bin/bash";
    return std::nullopt;
  };
  AdapterCommands commands(std::move(setup));
  // range(0) picks the mode: 0 lets the remembered tool answers be reused, 1 asks every tool
  // again.
  const bool refresh = state.range(0) != 0;
  for (auto _ : state) {
    Result<Json> all = commands.get_statuses(refresh);
    // Only the first entry's "supported" flag is checked; an error result or false marks the run
    // as failed with this message.
    if (!all || !(*all)[0]["supported"].get<bool>()) state.SkipWithError("fake tools not detected");
    benchmark::DoNotOptimize(all);
  }
  ::setenv("PATH", saved.c_str(), 1);
}
// Wall time is reported because most of the cost is spent in child processes, not on the benchmark
// thread.
BENCHMARK(BM_StatusWithFakeTools)
    ->ArgName("refresh")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// No environment is set here, so the real PATH and home are searched. One untimed status call
// counts how many of the first three entries report "detected".
void BM_StatusWithRealTools(benchmark::State& state) {
  AdapterCommandSetup setup;
  setup.processes = make_posix_process_launcher();
  AdapterCommands commands(std::move(setup));
  Result<Json> first = commands.get_statuses(false);
  int detected = 0;
  // A failed first call stops the count at once, leaving `detected` at 0 and skipping the run.
  for (std::size_t i = 0; first && i < 3; ++i)
    detected += (*first)[i]["detected"].get<bool>() ? 1 : 0;
  state.counters["detected"] = detected;
  if (detected == 0) {
    state.SkipWithError("no coding tool is installed");
    return;
  }
  const bool refresh = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(commands.get_statuses(refresh));
}
// Three fixed iterations, since each refresh starts the real tools.
BENCHMARK(BM_StatusWithRealTools)
    ->ArgName("refresh")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// About 100 KB of the user's own bindings in each tool's format.
std::string large_file(Profile profile) {
  std::string text;
  // Counts are sized so each format comes to about 100 KB: for example, a Gemini array element
  // such as `{"key": "ctrl+alt+1234", ...}` takes about 58 bytes, and 1750 of them make about 102
  // KB.
  const int kEntries = profile == Profile::Gemini ? 1750 : profile == Profile::Claude ? 2500 : 4000;
  if (profile == Profile::Gemini) {
    text = "// my bindings\n[\n";
    for (int i = 0; i < kEntries; ++i)
      text += "  {\"key\": \"ctrl+alt+" + std::to_string(i) + "\", \"command\": \"user.command" +
              std::to_string(i) + "\"}" + (i + 1 < kEntries ? ",\n" : "\n");
    text += "]\n";
  } else if (profile == Profile::Claude) {
    text = "{\"bindings\": [{\"context\": \"Chat\", \"bindings\": {";
    for (int i = 0; i < kEntries; ++i)
      text += std::string(i ? ", " : "") + "\"ctrl+alt+" + std::to_string(i) +
              "\": \"chat:userCommand" + std::to_string(i) + "\"";
    text += "}}]}\n";
  } else {
    text = "# my settings\nmodel = \"o3\"\n";
    // kEntries / 10 tables of ten keys each; values are numbered i * 10 + k, so all 4000 are
    // distinct.
    for (int i = 0; i < kEntries / 10; ++i) {
      text += "\n[profiles.p" + std::to_string(i) + "]\n";
      for (int k = 0; k < 10; ++k)
        text +=
            "setting_" + std::to_string(k) + " = \"value " + std::to_string(i * 10 + k) + "\"\n";
    }
  }
  return text;
}

// A fake launcher answers the version probes, so no process starts; each iteration installs and
// then restores the adapter on the same config file, and a missing `base` skips the run.
void BM_InstallRestore(benchmark::State& state, Profile profile, const char* base) {
  if (!fs::is_directory(base)) {
    state.SkipWithError("no such directory");
    return;
  }
  ScratchDir dir(base);
  auto launcher = std::make_shared<fake::FakeProcessLauncher>();
  // Answers by argv[0]; any other program name gets an error result.
  launcher->on_run([](const ProcessRequest& request) -> Result<ProcessOutcome> {
    const std::string& name = request.argv.at(0);
    if (name == "claude") return fake::FakeProcessLauncher::exited(0, "2.1.18\n");
    if (name == "gemini") return fake::FakeProcessLauncher::exited(0, "0.35.0\n");
    if (name == "codex") return fake::FakeProcessLauncher::exited(0, "codex-cli 0.145.0\n");
    return make_error(name + ": not found");
  });
  AdapterFlowSetup setup;
  setup.detection.environment = [](const char*) { return std::optional<std::string>(); };
  // A raw pointer is handed over; `launcher` lives until the function returns, so it outlives
  // every use of `setup`.
  setup.detection.launcher = launcher.get();
  setup.detection.system_directories = {};
  // The clock starts at a fixed second count and advances one second on each call, so successive
  // calls never return the same time.
  long long second = 1700000000;
  setup.now = [&second] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(second++));
  };
  const fs::path home = dir.path();
  // The profile's config path under the scratch home, filled with the generated file before timing
  // starts.
  const fs::path config = *config_path(profile, home);
  const std::string original = large_file(profile);
  write_file(config, original);
  state.counters["bytes"] = static_cast<double>(original.size());
  for (auto _ : state) {
    Result<AdapterStatus> installed = install_adapter(profile, home, setup);
    Result<AdapterStatus> restored = restore_adapter(profile, home, setup);
    if (!installed || !restored) {
      // When both steps fail, the install error is the one reported; break leaves the loop at
      // once.
      state.SkipWithError((installed ? restored.error() : installed.error()).c_str());
      break;
    }
  }
}
// Each profile runs on /tmp and on /dev/shm; a base that is not a directory skips that run.
BENCHMARK_CAPTURE(BM_InstallRestore, claude_disk, Profile::Claude, "/tmp")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_InstallRestore, gemini_disk, Profile::Gemini, "/tmp")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_InstallRestore, codex_disk, Profile::Codex, "/tmp")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_InstallRestore, claude_tmpfs, Profile::Claude, "/dev/shm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_InstallRestore, gemini_tmpfs, Profile::Gemini, "/dev/shm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_InstallRestore, codex_tmpfs, Profile::Codex, "/dev/shm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace thumbdeck

BENCHMARK_MAIN();
