// Finding a coding tool: its executable is run with `--version` from a list of likely places
// (the search path, then the usual per-user and package-manager directories), and what it
// prints decides whether it is there, which version it is, and whether that version accepts
// the optimized bindings. Detection never fails; it only reports less.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/catalogue.h"
#include "domain/profile_ids.h"
#include "platform/process.h"

namespace thumbdeck {

struct CliDetection {
  std::optional<std::string> version_text;
  std::optional<std::string> executable_path;  // the candidate that answered, as text
  std::optional<ToolVersion> parsed_version;
  bool detected = false;
  bool supported = false;
};

// Long enough for a real tool's start-up (the slowest measured answers in about 4.4 s), short
// enough that a hung one is given up on.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{10000};

class DetectionCache;  // detection_cache.h

struct DetectionSetup {
  EnvironmentLookup environment;  // PATH and SHELL
  ProcessLauncher* launcher = nullptr;
  // Remembers answers by executable; none: every candidate is run.
  DetectionCache* cache = nullptr;
  std::chrono::milliseconds time_limit = kProbeTimeLimit;
  // The package-manager directories searched after the home directory's own.
  std::vector<std::filesystem::path> system_directories = {"/opt/homebrew/bin", "/usr/local/bin",
                                                           "/usr/bin"};
};

// A Semantic Versioning 2.0.0 version: no leading letter, no leading zeros.
std::optional<ToolVersion> parse_semver(std::string_view text);

// The first line that is not blank, trimmed and cut to 120 characters; "{name} version
// unavailable" for output that is not UTF-8 or has no such line.
std::string version_text_from_output(std::string_view name, std::string_view output);

// The first whitespace-separated piece of `text` that reads as a version once stripped of
// surrounding characters other than letters, digits, ".", "-" and "+".
std::optional<ToolVersion> find_version(std::string_view text);

bool meets_minimum(Profile profile, const ToolVersion& version);

// The executables to try, in order, without duplicates.
std::vector<std::string> detection_candidates(Profile profile, const std::filesystem::path& home,
                                              const DetectionSetup& setup);

CliDetection detect_cli(Profile profile, const std::filesystem::path& home,
                        const DetectionSetup& setup);

// One candidate run with `--version`: its detection (detected false unless it exited with
// success), whether it exited at all (it was not refused at its start, killed or timed out),
// and whether it ran out of time.
struct ProbeAnswer {
  CliDetection detection;
  bool exited = false;
  bool timed_out = false;
};

// A candidate that started but did not answer within the time limit (a Node tool's start-up on
// a loaded machine can take longer): there, but its version unknown ("{name} version
// unavailable"), so not supported.
CliDetection version_unknown(Profile profile, const std::string& candidate);
ProbeAnswer probe_candidate(Profile profile, const std::string& candidate,
                            const DetectionSetup& setup);

// All four profiles, the three tools probed at the same time.
std::array<CliDetection, 4> detect_all(const std::filesystem::path& home,
                                       const DetectionSetup& setup);

}  // namespace thumbdeck
