/*
 * Finds the file a tool candidate would run, records that file's real path, size and modification
 * time, and uses that record to decide whether a remembered `--version` answer can be given again.
 * DetectionCache::probe looks up the answer for a profile and candidate under the mutex, runs
 * probe_candidate without holding it, then stores the new answer or drops the old one. forget_all
 * empties the map, so every later probe runs again.
 */
#include "adapters/detection_cache.h"

#include <system_error>

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

// canonical resolves symlinks, so two names that lead to the same file get the same real_path. Any
// filesystem error gives no identity, and then the caller probes without using the cache.
std::optional<ExecutableIdentity> identity_of(const fs::path& path) {
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  if (error || !fs::is_regular_file(real, error)) return std::nullopt;
  const std::uintmax_t size = fs::file_size(real, error);
  if (error) return std::nullopt;
  const fs::file_time_type modified = fs::last_write_time(real, error);
  if (error) return std::nullopt;
  return ExecutableIdentity{real.string(), size,
                            static_cast<std::int64_t>(modified.time_since_epoch().count())};
}

// status follows symlinks. The file counts as executable when any one of the owner, group or
// others execute bits is set, whoever runs it.
bool is_executable_file(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return false;
  const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return (status.permissions() & exec) != fs::perms::none;
}

}  // namespace

std::optional<ExecutableIdentity> identify_executable(
    const std::string& candidate, const std::optional<std::string>& search_path) {
  // A candidate containing a slash is identified as given and never looked up on the search path.
  if (candidate.find('/') != std::string::npos) return identity_of(candidate);
  if (!search_path) return std::nullopt;
  std::size_t begin = 0;
  // Using `<=` makes a trailing colon produce one last empty entry. For "/usr/bin:", find returns
  // npos, min clamps it to 9, and the second pass reads "", which is searched as ".".
  while (begin <= search_path->size()) {
    const std::size_t end = std::min(search_path->find(':', begin), search_path->size());
    const std::string directory = search_path->substr(begin, end - begin);
    const fs::path path = fs::path(directory.empty() ? "." : directory) / candidate;
    // The first executable match wins, even when identity_of then fails on it; later directories
    // are not tried.
    if (is_executable_file(path)) return identity_of(path);
    begin = end + 1;
  }
  return std::nullopt;
}

ProbeAnswer DetectionCache::probe(Profile profile, const std::string& candidate,
                                  const DetectionSetup& setup) {
  const std::optional<ExecutableIdentity> identity =
      identify_executable(candidate, setup.environment("PATH"));
  // Nothing to run there: the probe fails at its start, at no cost, and is not remembered.
  if (!identity) return probe_candidate(profile, candidate, setup);
  const auto key = std::make_pair(profile, candidate);
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    // A hit needs an identical identity. A new size, a new modification time or another real path
    // falls through to a fresh probe.
    if (it != entries_.end() && it->second.identity == *identity) return it->second.answer;
  }
  // The probe runs unlocked, so the three probing threads do not wait on each other's slow tools.
  ProbeAnswer answer = probe_candidate(profile, candidate, setup);
  std::lock_guard lock(mutex_);
  // Only answers from tools that exited or timed out are kept, under the identity read before the
  // run. Any other answer erases an older entry, so that candidate is run again next time.
  if (answer.exited || answer.timed_out) {
    entries_.insert_or_assign(key, Entry{*identity, answer});
  } else {
    entries_.erase(key);
  }
  return answer;
}

void DetectionCache::forget_all() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace thumbdeck
