// Remembered tool answers. Running a tool with `--version` takes from a few hundredths of a
// second to several seconds (a Node program loading its bundle), so every status would wait
// that long; yet the answer changes only when the executable does. Each candidate's answer is
// kept with the identity of the file it ran (real path, size, modification time) and given
// again while that file is unchanged; a changed file, a different file found for the same
// name, or a refresh the user asked for runs the tool again.
//
// What is remembered: an answer from a tool that ran and exited, whatever its exit status, and
// a tool that ran out of time (its version then unknown), so a repeat status does not wait the
// whole time limit again for a tool that is slow to start; the user's refresh asks it again. A
// candidate that could not be started or was killed is asked again next time.
// Limits: a launcher script whose own file stays the same while what it starts changes keeps
// its old answer until the user refreshes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "adapters/cli_detection.h"

namespace thumbdeck {

struct ExecutableIdentity {
  std::string real_path;
  std::uintmax_t size = 0;
  std::int64_t modified = 0;  // the file clock's ticks
  bool operator==(const ExecutableIdentity&) const = default;
};

// The file a candidate runs: a path with a slash as it is, a bare name the first executable of
// that name on `search_path` (as the launcher looks it up); nothing when there is none.
std::optional<ExecutableIdentity> identify_executable(
    const std::string& candidate, const std::optional<std::string>& search_path);

class DetectionCache {
 public:
  // The answer of `candidate`: the remembered one while its file is unchanged, else a fresh
  // probe. Safe to call from the three probing threads at once; probes run outside the lock.
  ProbeAnswer probe(Profile profile, const std::string& candidate, const DetectionSetup& setup);
  // Forgets every answer: the next probes run the tools again.
  void forget_all();

 private:
  struct Entry {
    ExecutableIdentity identity;
    ProbeAnswer answer;
  };
  std::mutex mutex_;
  std::map<std::pair<Profile, std::string>, Entry> entries_;
};

}  // namespace thumbdeck
