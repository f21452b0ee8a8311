/*
 * Drives the three adapter flows (install, restore, repair) end to end on real files in a
 * temporary home, once for each tool case, and checks both the answer each flow gives and what it
 * leaves on disk. The AdapterFlows fixture gives each flow a fixed clock. Its on_clock_ hook runs
 * whenever a flow reads that clock, so a test can change the config at that moment. Other tests
 * use the setup's config_write hooks, which fire around the final replace. Files that must still
 * parse are copied into ToolReaders, which runs one external python3 reader over all of them when
 * the test ends. Tests about ownership and permissions run the flow through run_unprivileged.
 */
#include "adapters/adapter_flows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "adapter_fixture.h"
#include "adapters/binding_plan.h"
#include "platform/posix/posix_process.h"
#include "support/unprivileged.h"
#include "tool_cases.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;
using testing::AdapterHome;
using testing::read_file;
using testing::tool_cases;
using testing::ToolCase;
using testing::write_file;

// kSeconds is the default clock (setup passes kSeconds * 1000 ms), and it names install backups.
// kMillis is the same instant plus 123 ms; repair uses it, so its snapshot and baseline names
// carry 1700000000123.
constexpr long long kSeconds = 1700000000;
constexpr long long kMillis = 1700000000123;

// Only the first occurrence is replaced. If `from` is absent, the text comes back unchanged.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Returns the sorted file names in a directory, or an empty list when the directory does not
// exist. Tests can then compare the exact set of leftovers (backups, snapshots, temporaries)
// whatever the iteration order.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  if (!fs::exists(directory)) return names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file a flow writes is read again, after the test, by readers that share no code with
// ours (python3's tomllib, strict JSON, node's jsonc-parser where installed): one reader run per
// test, on copies taken at the moment each file was written.
class ToolReaders {
 public:
  // The reader runs from the destructor, after the test body, so one process checks every file the
  // test registered.
  ~ToolReaders() { check(); }

  // Copies the file now, under a name taken from the running count (0, 1, 2, ...), because later
  // steps of the same test overwrite or delete the original. `original` is used only in failure
  // messages.
  void expect(const ToolCase& tool, const fs::path& path, bool with_bindings,
              const std::string& marker) {
    const fs::path copy = copies_.path() / std::to_string(checks_.size());
    fs::copy_file(path, copy);
    checks_.push_back(
        {tool.profile, copy, path.string(), with_bindings, marker, tool.first_binding});
  }

 private:
  struct Check {
    Profile profile;
    fs::path copy;
    std::string original;
    bool with_bindings;
    std::string marker;
    std::string first_binding;
  };

  // Sends all (profile id, copy path) pairs to the reader script in a single python3 run with a
  // 60-second limit. It expects one output line per check, in the same order.
  void check() {
    if (checks_.empty()) return;
    ProcessRequest request;
    request.argv = {"python3", THUMBDECK_TOOL_READER};
    for (const Check& c : checks_) {
      request.argv.emplace_back(profile_id(c.profile));
      request.argv.push_back(c.copy.string());
    }
    request.time_limit = std::chrono::seconds(60);
    Result<ProcessOutcome> outcome = make_posix_process_launcher()->run(request);
    // Both asserts leave check() at once, so no line is compared when the reader could not run or
    // exited nonzero.
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    ASSERT_EQ(outcome->exit_code, 0) << outcome->standard_error;
    std::istringstream lines(outcome->standard_output);
    for (const Check& c : checks_) {
      std::string seen;
      std::getline(lines, seen);
      // "!skip" means this file is not checked. A line starting with "!refused" fails the test.
      // Otherwise the line must contain the first binding exactly when bindings are expected, and
      // it must contain the marker.
      if (seen == "!skip") continue;
      EXPECT_NE(seen.rfind("!refused", 0), 0u) << c.original << ": " << seen;
      EXPECT_EQ(seen.find(c.first_binding) != std::string::npos, c.with_bindings)
          << c.original << ": " << seen;
      EXPECT_NE(seen.find(c.marker), std::string::npos) << c.original << ": " << seen;
    }
  }

  testing::TempDir copies_;
  std::vector<Check> checks_;
};

class AdapterFlows : public ::testing::Test {
 protected:
  // All three tools are installed here, so detection passes in every AdapterFlows test.
  // DetectionGatesInstallAndRepair builds its own bare home instead.
  AdapterFlows() { home_.install_all_tools(); }

  // Each call to now() first runs on_clock_ when it is set, so a test can change files at the
  // exact moment a flow reads the time. The time itself stays fixed at `millis`.
  AdapterFlowSetup setup(long long millis = kSeconds * 1000) {
    AdapterFlowSetup s = home_.flow_setup();
    s.now = [millis, this] {
      if (on_clock_) on_clock_();
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis));
    };
    return s;
  }
  Result<AdapterStatus> install(Profile p) { return install_adapter(p, home_.home(), setup()); }
  Result<AdapterStatus> restore(Profile p) { return restore_adapter(p, home_.home(), setup()); }
  // Repair runs at kMillis, which gives its snapshot and baseline names different from the install
  // backup's name at kSeconds.
  Result<AdapterStatus> repair(Profile p) {
    return repair_adapter(p, home_.home(), setup(kMillis));
  }
  Result<Manifest> manifest(Profile p) { return load_manifest(p, home_.home()); }

  AdapterHome home_;
  std::function<void()> on_clock_;
  // Declared last, so it is destroyed first: the reader runs before home_ removes its temporary
  // directory.
  ToolReaders readers_;
};

// With no config present, install creates one from plan_bindings on empty input and keeps no
// backup. Restore then deletes both the config and the manifest.
TEST_F(AdapterFlows, InstallWithoutAFileThenRestoreDeletesWhatItCreated) {
  for (const ToolCase& tool : tool_cases()) {
    SCOPED_TRACE(std::string(profile_id(tool.profile)));
    const fs::path config = home_.config(tool.profile);
    Result<AdapterStatus> installed = install(tool.profile);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(installed->mode, AdapterMode::Optimized);
    EXPECT_TRUE(installed->installed);
    EXPECT_FALSE(installed->backup_path);
    EXPECT_EQ(installed->message, "Optimized bindings are installed.");
    EXPECT_EQ(read_file(config), plan_bindings(tool.profile, "")->content);
    // The directory holds only the config: no backup and no leftover temporary file.
    EXPECT_EQ(names_in(config.parent_path()), std::vector<std::string>{config.filename().string()});
    const Result<Manifest> written = manifest(tool.profile);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_FALSE(written->original_existed);
    EXPECT_FALSE(written->backup_path);
    // The manifest's hash is the fingerprint of the exact bytes written, which is how the later
    // flows notice an edit.
    EXPECT_EQ(written->installed_hash, fingerprint(read_file(config)));
    // A freshly created file contains no user content, so the first binding itself serves as the
    // marker.
    readers_.expect(tool, config, true, tool.first_binding);

    Result<AdapterStatus> restored = restore(tool.profile);
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(restored->mode, AdapterMode::Native);
    EXPECT_FALSE(restored->installed);
    EXPECT_FALSE(fs::exists(config));
    EXPECT_FALSE(fs::exists(home_.manifest(tool.profile)));
  }
}

TEST_F(AdapterFlows, InstallOverAFileKeepsABackupAndRestoreWritesItBackExactly) {
  for (const ToolCase& tool : tool_cases()) {
    SCOPED_TRACE(std::string(profile_id(tool.profile)));
    const fs::path config = home_.config(tool.profile);
    // Mode 0640 checks that replacing the file keeps its permission bits.
    write_file(config, tool.user_file);
    ::chmod(config.c_str(), 0640);
    Result<AdapterStatus> installed = install(tool.profile);
    ASSERT_TRUE(installed.ok()) << installed.error();
    // For example, a config named <name> is backed up as <name>.thumbdeck-backup-1700000000.
    const fs::path backup = backup_path_for(config, kSeconds);
    EXPECT_EQ(backup.filename().string(),
              config.filename().string() + ".thumbdeck-backup-" + std::to_string(kSeconds));
    EXPECT_EQ(installed->backup_path, backup.string());
    EXPECT_EQ(read_file(backup), tool.user_file);
    EXPECT_TRUE(manifest(tool.profile)->original_existed);
    readers_.expect(tool, config, true, tool.marker);
    struct stat info {};
    ::stat(config.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A second install of an untouched file changes nothing.
    const std::string installed_bytes = read_file(config);
    const std::string manifest_bytes = read_file(home_.manifest(tool.profile));
    const auto before = names_in(config.parent_path());
    Result<AdapterStatus> again = install(tool.profile);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->mode, AdapterMode::Optimized);
    EXPECT_EQ(read_file(config), installed_bytes);
    EXPECT_EQ(read_file(home_.manifest(tool.profile)), manifest_bytes);
    EXPECT_EQ(names_in(config.parent_path()), before);

    Result<AdapterStatus> restored = restore(tool.profile);
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(read_file(config), tool.user_file);
    // Restore writes the user's bytes back but leaves the backup file in place.
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_FALSE(restored->installed);
  }
}

// After the installed file is edited, status reports native mode but still installed and
// repairable. Install refuses so that the original backup is not overwritten. Restore removes the
// bindings and keeps the edit.
TEST_F(AdapterFlows, EditAfterInstallBlocksReinstallAndRestoreKeepsTheEdit) {
  for (const ToolCase& tool : tool_cases()) {
    SCOPED_TRACE(std::string(profile_id(tool.profile)));
    const fs::path config = home_.config(tool.profile);
    write_file(config, tool.user_file);
    ASSERT_TRUE(install(tool.profile).ok());
    write_file(config, replace_once(read_file(config), tool.marker, tool.edited));

    // Status is computed with the same detection setup the flows use.
    const AdapterStatus changed = compute_adapter_status(
        tool.profile, home_.home(), detect_cli(tool.profile, home_.home(), setup().detection));
    EXPECT_EQ(changed.mode, AdapterMode::Native);
    EXPECT_TRUE(changed.installed);
    EXPECT_TRUE(changed.repairable);

    Result<AdapterStatus> blocked = install(tool.profile);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(),
              "The tool config changed after ThumbDeck installed its bindings. Reinstallation was "
              "blocked to preserve the original backup.");

    Result<AdapterStatus> restored = restore(tool.profile);
    ASSERT_TRUE(restored.ok()) << restored.error();
    const std::string kept = read_file(config);
    EXPECT_NE(kept.find(tool.edited), std::string::npos) << kept;
    EXPECT_EQ(kept.find(tool.first_binding), std::string::npos) << kept;
    readers_.expect(tool, config, false, tool.edited);
    // For the other tools, the restored file is checked only for the edit being present and the
    // binding being absent.
    if (tool.profile == Profile::Gemini) {  // edited in place: the layout stays byte for byte
      EXPECT_EQ(kept, replace_once(tool.user_file, tool.marker, tool.edited));
    }
  }
}

// Repair takes a snapshot of the edited file, writes a baseline (the edited content without
// bindings), points the manifest's backup_path at that baseline and reinstalls. A later restore
// writes the baseline back, and both the snapshot and the first install backup remain.
TEST_F(AdapterFlows, RepairReinstallsOnTheEditedFileAndLaterRestoreReturnsTheBaseline) {
  for (const ToolCase& tool : tool_cases()) {
    SCOPED_TRACE(std::string(profile_id(tool.profile)));
    const fs::path config = home_.config(tool.profile);
    write_file(config, tool.user_file);
    ASSERT_TRUE(install(tool.profile).ok());
    const std::string edited = replace_once(read_file(config), tool.marker, tool.edited);
    write_file(config, edited);

    Result<AdapterStatus> repaired = repair(tool.profile);
    ASSERT_TRUE(repaired.ok()) << repaired.error();
    EXPECT_EQ(repaired->mode, AdapterMode::Optimized);
    // For example, <name>.thumbdeck-backup-repair-1700000000123 and
    // <name>.thumbdeck-restore-baseline-1700000000123.
    const fs::path snapshot = snapshot_path_for(config, kMillis);
    const fs::path baseline = baseline_path_for(config, kMillis);
    EXPECT_EQ(snapshot.filename().string(),
              config.filename().string() + ".thumbdeck-backup-repair-" + std::to_string(kMillis));
    EXPECT_EQ(
        baseline.filename().string(),
        config.filename().string() + ".thumbdeck-restore-baseline-" + std::to_string(kMillis));
    EXPECT_EQ(read_file(snapshot), edited);
    EXPECT_EQ(read_file(baseline).find(tool.first_binding), std::string::npos);
    EXPECT_EQ(manifest(tool.profile)->backup_path, baseline.string());
    EXPECT_TRUE(manifest(tool.profile)->original_existed);
    readers_.expect(tool, config, true, tool.edited);
    // The baseline must still parse, and must keep the user's edit without any binding.
    readers_.expect(tool, baseline, false, tool.edited);

    Result<AdapterStatus> restored = restore(tool.profile);
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ(read_file(config), read_file(baseline));
    EXPECT_TRUE(fs::exists(snapshot));
    EXPECT_TRUE(fs::exists(backup_path_for(config, kSeconds)));
  }
}

// Four broken states, each followed by its own cleanup, are run against the flows for every tool.
// None of them may write anything.
TEST_F(AdapterFlows, BrokenInstallationsAreReportedAndNothingIsWritten) {
  const std::string mismatch = "Adapter manifest does not match this tool configuration.";
  for (const ToolCase& tool : tool_cases()) {
    SCOPED_TRACE(std::string(profile_id(tool.profile)));
    const fs::path config = home_.config(tool.profile);
    const fs::path manifest_file = home_.manifest(tool.profile);
    write_file(config, tool.user_file);
    ASSERT_TRUE(install(tool.profile).ok());

    // A manifest that names another file.
    const std::string good_manifest = read_file(manifest_file);
    // The manifest now names /elsewhere/x instead of the config's path. All three flows give the
    // same mismatch message, and status, even with empty detection, reports nothing installed.
    write_file(manifest_file, replace_once(good_manifest, config.string(), "/elsewhere/x"));
    EXPECT_EQ(install(tool.profile).error(), mismatch);
    EXPECT_EQ(repair(tool.profile).error(), mismatch);
    EXPECT_EQ(restore(tool.profile).error(), mismatch);
    EXPECT_FALSE(compute_adapter_status(tool.profile, home_.home(), {}).installed);
    // Putting the good manifest back makes the next state start from a valid installation.
    write_file(manifest_file, good_manifest);

    // The configuration replaced by a symbolic link.
    const std::string installed_bytes = read_file(config);
    // The link target sits in the home, outside the config's directory, and holds the installed
    // bytes.
    const fs::path elsewhere = home_.home() / ("target-" + config.filename().string());
    write_file(elsewhere, installed_bytes);
    fs::remove(config);
    fs::create_symlink(elsewhere, config);
    const std::string link_text =
        " is a symbolic link. ThumbDeck will not replace it: " + config.string();
    EXPECT_EQ(restore(tool.profile).error(), "current tool config" + link_text);
    EXPECT_EQ(repair(tool.profile).error(), "current tool config" + link_text);
    // With the manifest removed, install goes through the first-install path and reports the link
    // under its own label, "tool config". Afterwards the target is untouched and the link is still
    // there.
    fs::remove(manifest_file);
    EXPECT_EQ(install(tool.profile).error(), "tool config" + link_text);
    EXPECT_EQ(read_file(elsewhere), installed_bytes);
    EXPECT_TRUE(fs::is_symlink(config));
    fs::remove(config);

    // Never installed.
    EXPECT_EQ(restore(tool.profile).error(), "Adapter manifest does not exist.");
    EXPECT_EQ(repair(tool.profile).error(), "Adapter manifest does not exist.");

    // A clash in the user's file.
    write_file(config, tool.clash);
    // The expected message is built from the planner's own conflict lines joined with "; ". For
    // example, lines A and B give "Binding conflicts prevent installation: A; B".
    const std::vector<std::string> lines = plan_bindings(tool.profile, tool.clash)->conflicts;
    ASSERT_FALSE(lines.empty());
    std::string joined;
    for (const std::string& line : lines) joined += (joined.empty() ? "" : "; ") + line;
    EXPECT_EQ(install(tool.profile).error(), "Binding conflicts prevent installation: " + joined);
    EXPECT_EQ(read_file(config), tool.clash);
    EXPECT_FALSE(fs::exists(manifest_file));
  }
}

TEST_F(AdapterFlows, RestoreWithoutItsBackupFails) {
  // Uses the third tool case. Losing the install backup makes restore fail while the manifest is
  // kept, so no record of the installation is lost.
  const ToolCase& tool = tool_cases()[2];
  write_file(home_.config(tool.profile), tool.user_file);
  ASSERT_TRUE(install(tool.profile).ok());
  fs::remove(backup_path_for(home_.config(tool.profile), kSeconds));
  EXPECT_EQ(restore(tool.profile).error(), "The adapter backup is missing.");
  EXPECT_TRUE(fs::exists(home_.manifest(tool.profile)));
}

TEST_F(AdapterFlows, FileChangedWhilePreparingCancelsTheFlow) {
  const ToolCase& tool = tool_cases()[1];
  const fs::path config = home_.config(tool.profile);
  write_file(config, tool.user_file);
  // The hook overwrites the config with "[]\n" while install reads the clock. By then the backup
  // has already been taken from the user's bytes, so the backup is kept and the other program's
  // content stays.
  on_clock_ = [&] { write_file(config, "[]\n"); };
  Result<AdapterStatus> install_result = install(tool.profile);
  const fs::path backup = backup_path_for(config, kSeconds);
  EXPECT_EQ(install_result.error(),
            "The tool config changed while ThumbDeck was preparing the adapter. Installation was "
            "cancelled. The original backup remains at " +
                backup.string() + ". Try again.");
  EXPECT_EQ(read_file(backup), tool.user_file);
  EXPECT_EQ(read_file(config), "[]\n");
  EXPECT_FALSE(fs::exists(home_.manifest(tool.profile)));

  // The hook is cleared so this install can succeed. The repair half then appends a newline when
  // the clock is read, and the snapshot of the edited file remains.
  on_clock_ = nullptr;
  ASSERT_TRUE(install(tool.profile).ok());
  write_file(config, replace_once(read_file(config), tool.marker, tool.edited));
  const std::string edited = read_file(config);
  on_clock_ = [&] { write_file(config, edited + "\n"); };
  EXPECT_EQ(repair(tool.profile).error(),
            "The tool config changed while ThumbDeck was preparing the repair. Repair was "
            "cancelled; the safety snapshot remains at " +
                snapshot_path_for(config, kMillis).string() + ". Try again.");
  EXPECT_EQ(read_file(snapshot_path_for(config, kMillis)), edited);
}

TEST_F(AdapterFlows, FailedManifestWriteRollsTheConfigurationBack) {
  // The manifest's directory cannot be created: a file sits where it should be.
  write_file(home_.home() / ".thumbdeck" / "adapters", "not a directory");
  const std::string expected_error = "Could not create " +
                                     (home_.home() / ".thumbdeck" / "adapters").string() +
                                     ": Not a directory";
  for (const ToolCase& tool : tool_cases()) {
    SCOPED_TRACE(std::string(profile_id(tool.profile)));
    const fs::path config = home_.config(tool.profile);
    // The first install runs with no file, so rollback must leave no config behind. The second
    // runs over the user's file.
    EXPECT_EQ(install(tool.profile).error(), expected_error);
    EXPECT_FALSE(fs::exists(config));
    write_file(config, tool.user_file);
    EXPECT_EQ(install(tool.profile).error(), expected_error);
    EXPECT_EQ(read_file(config), tool.user_file);
    EXPECT_EQ(read_file(backup_path_for(config, kSeconds)), tool.user_file);
  }
}

TEST_F(AdapterFlows, UnwritableDirectoryFailsWithTheOriginalIntact) {
  const ToolCase& tool = tool_cases()[0];
  const fs::path config = home_.config(tool.profile);
  write_file(config, tool.user_file);
  ::chmod(home_.home().c_str(), 0755);
  ::chmod(config.c_str(), 0644);
  // The user's own file, in a directory they cannot write.
  (void)!::chown(config.c_str(), 65534, 65534);
  ::chmod(config.parent_path().c_str(), 0555);
  const AdapterFlowSetup flow = setup();

  // Success is mapped to "ok", so an unexpected success shows up as a text mismatch.
  const std::string error = testing::run_unprivileged([&] {
    Result<AdapterStatus> got = install_adapter(tool.profile, home_.home(), flow);
    return got.ok() ? std::string("ok") : got.error();
  });

  // rfind(..., 0) == 0 is a prefix test: the text after the temporary path is not compared.
  EXPECT_EQ(error.rfind("Could not create temporary file: Permission denied at path \"" +
                            (config.parent_path() / ".tmp").string(),
                        0),
            0u)
      << error;
  EXPECT_EQ(read_file(config), tool.user_file);
  // No temporary file or backup is left in the directory.
  EXPECT_EQ(names_in(config.parent_path()), std::vector<std::string>{config.filename().string()});
  EXPECT_FALSE(fs::exists(home_.manifest(tool.profile)));
  ::chmod(config.parent_path().c_str(), 0755);
}

TEST_F(AdapterFlows, FailedRepairManifestWriteRollsTheConfigurationBack) {
  const ToolCase& tool = tool_cases()[2];
  const fs::path config = home_.config(tool.profile);
  write_file(config, tool.user_file);
  ASSERT_TRUE(install(tool.profile).ok());
  const std::string edited = replace_once(read_file(config), tool.marker, tool.edited);
  write_file(config, edited);

  // Everything writable by "nobody" except the manifests' directory.
  ::chmod(home_.home().c_str(), 0755);
  for (const auto& entry : fs::recursive_directory_iterator(home_.home()))
    (void)!::chown(entry.path().c_str(), 65534, 65534);
  const fs::path manifests = home_.manifest(tool.profile).parent_path();
  (void)!::chown(manifests.c_str(), 0, 0);
  ::chmod(manifests.c_str(), 0555);
  const AdapterFlowSetup flow = setup(kMillis);
  const std::string error = testing::run_unprivileged([&] {
    Result<AdapterStatus> got = repair_adapter(tool.profile, home_.home(), flow);
    return got.ok() ? std::string("ok") : got.error();
  });
  ::chmod(manifests.c_str(), 0755);

  const fs::path snapshot = snapshot_path_for(config, kMillis);
  // The message must start with the temporary-file failure and end with the rollback note that
  // names the snapshot.
  EXPECT_EQ(error.rfind("Could not create temporary file: Permission denied", 0), 0u) << error;
  const std::string tail = ". The tool config was rolled back; the safety snapshot remains at " +
                           snapshot.string() + ".";
  // The strict size test keeps a nonempty cause in front of the tail.
  EXPECT_TRUE(error.size() > tail.size() && error.substr(error.size() - tail.size()) == tail)
      << error;
  // The rollback leaves the config as the user's edited bytes, not the reinstalled ones, while the
  // snapshot and baseline both remain.
  EXPECT_EQ(read_file(config), edited);
  EXPECT_EQ(read_file(snapshot), edited);
  EXPECT_TRUE(fs::exists(baseline_path_for(config, kMillis)));
}

// The branches where a careless flow loses the user's bytes, each through the real flows on
// real files, for every tool: what the flow answers and what is left on disk.
TEST_F(AdapterFlows, DataLossBranchesKeepTheUsersBytes) {
  // Each case starts from a fresh install, runs arrange, sets the `during` hook, runs act,
  // compares the error, then runs check with the manifest bytes read after arrange.
  struct Case {
    std::string name;
    bool user_file;                                // a file of the user's before the install
    std::function<void(const ToolCase&)> arrange;  // after a successful install
    std::function<void(const ToolCase&)> during;   // when the flow reads the clock
    std::function<Result<AdapterStatus>(Profile)> act;
    std::function<std::string(const ToolCase&)> error;  // empty: succeeds
    std::function<void(const ToolCase&, const std::string& before)> check;
  };
  const auto config = [&](const ToolCase& t) { return home_.config(t.profile); };
  const auto manifest_file = [&](const ToolCase& t) { return home_.manifest(t.profile); };
  const auto do_install = [&](Profile p) { return install(p); };
  const auto do_repair = [&](Profile p) { return repair(p); };
  const auto do_restore = [&](Profile p) { return restore(p); };
  // Drops backup_path and rewrites the manifest through serialize_manifest, so the manifest is
  // otherwise valid.
  const auto no_backup_entry = [&](const ToolCase& t) {
    Manifest m = *manifest(t.profile);
    m.backup_path.reset();
    write_file(manifest_file(t), *serialize_manifest(m));
  };
  const auto missing = [](const ToolCase&) {
    return std::string("The installed tool config is missing.");
  };
  // Used where no user file existed: the config is gone, its directory is empty (no backup,
  // snapshot or temporary file) and the manifest bytes are unchanged.
  const auto nothing_written = [&](const ToolCase& t, const std::string& before) {
    EXPECT_FALSE(fs::exists(config(t)));
    EXPECT_EQ(names_in(config(t).parent_path()), std::vector<std::string>{});
    EXPECT_EQ(read_file(manifest_file(t)), before);
  };
  const auto config_and_manifest_kept = [&](const ToolCase& t, const std::string& before) {
    EXPECT_EQ(read_file(manifest_file(t)), before);
    EXPECT_EQ(read_file(config(t)), plan_bindings(t.profile, t.user_file)->content);
    // Exactly two entries: the config and its install backup.
    EXPECT_EQ(names_in(config(t).parent_path()).size(), 2u);  // the file and its backup
  };

  const std::vector<Case> cases = {
      {"a created file the user edited keeps the edit on restore", false,
       // The user writes their own binding into the file ThumbDeck created.
       [&](const ToolCase& t) {
         // Rewrites the created file with what install would produce over the user's file, so it
         // now holds the user's marker as well as the bindings.
         write_file(config(t), plan_bindings(t.profile, t.user_file)->content);
       },
       nullptr, do_restore, nullptr,
       [&](const ToolCase& t, const std::string&) {
         // Restore must strip the bindings and keep the file rather than delete the file it
         // created.
         ASSERT_TRUE(fs::exists(config(t))) << "the edited file was deleted";
         const std::string kept = read_file(config(t));
         EXPECT_NE(kept.find(t.marker), std::string::npos) << kept;
         EXPECT_EQ(kept.find(t.first_binding), std::string::npos) << kept;
         EXPECT_FALSE(fs::exists(manifest_file(t)));
         readers_.expect(t, config(t), false, t.marker);
         // Restored twice: the second has nothing to undo and leaves the file alone.
         EXPECT_EQ(restore(t.profile).error(), "Adapter manifest does not exist.");
         EXPECT_EQ(read_file(config(t)), kept);
       }},
      {"install over a deleted installation", true,
       [&](const ToolCase& t) { fs::remove(config(t)); }, nullptr, do_install, missing,
       [&](const ToolCase& t, const std::string& before) {
         EXPECT_FALSE(fs::exists(config(t)));
         EXPECT_EQ(read_file(manifest_file(t)), before);
       }},
      {"restore of a deleted installation", false,
       [&](const ToolCase& t) { fs::remove(config(t)); }, nullptr, do_restore, missing,
       nothing_written},
      {"repair of a deleted installation", false, [&](const ToolCase& t) { fs::remove(config(t)); },
       nullptr, do_repair, missing, nothing_written},
      {"restore with the manifest's backup entry gone", true, no_backup_entry, nullptr, do_restore,
       [](const ToolCase&) { return std::string("Adapter backup is missing from the manifest"); },
       config_and_manifest_kept},
      {"repair with the manifest's backup entry gone", true, no_backup_entry, nullptr, do_repair,
       [](const ToolCase&) { return std::string("Adapter backup is missing from the manifest"); },
       config_and_manifest_kept},
      {"repair with the backup file gone", true,
       [&](const ToolCase& t) { fs::remove(backup_path_for(config(t), kSeconds)); }, nullptr,
       do_repair, [](const ToolCase&) { return std::string("The adapter backup is missing."); },
       [&](const ToolCase& t, const std::string& before) {
         EXPECT_EQ(read_file(manifest_file(t)), before);
         EXPECT_EQ(names_in(config(t).parent_path()).size(), 1u);
       }},
      {"repair while the file disappears", false, nullptr,
       [&](const ToolCase& t) { fs::remove(config(t)); }, do_repair,
       [&](const ToolCase& t) {
         return "The tool config changed while ThumbDeck was preparing the repair. Repair was "
                "cancelled; the safety snapshot remains at " +
                snapshot_path_for(config(t), kMillis).string() + ". Try again.";
       },
       [&](const ToolCase& t, const std::string& before) {
         EXPECT_FALSE(fs::exists(config(t)));
         EXPECT_EQ(read_file(snapshot_path_for(config(t), kMillis)),
                   plan_bindings(t.profile, "")->content);
         EXPECT_EQ(read_file(manifest_file(t)), before);
       }},
  };

  for (const ToolCase& tool : tool_cases()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(profile_id(tool.profile)) + ": " + c.name);
      // Removing the manifest folder and the config directory makes each case start without any
      // manifest, backup or snapshot left by the previous case.
      fs::remove_all(home_.home() / ".thumbdeck");
      fs::remove_all(config(tool).parent_path());
      if (c.user_file) write_file(config(tool), tool.user_file);
      ASSERT_TRUE(install(tool.profile).ok());
      if (c.arrange) c.arrange(tool);
      const std::string before = read_file(manifest_file(tool));
      // The hook captures c and tool by reference. It is cleared right after act, so installs or
      // restores run inside check do not trigger it.
      if (c.during) on_clock_ = [&] { c.during(tool); };
      Result<AdapterStatus> got = c.act(tool.profile);
      on_clock_ = nullptr;
      if (c.error) {
        // A success is compared as "ok", so it fails against the expected error.
        EXPECT_EQ(got.ok() ? "ok" : got.error(), c.error(tool));
      } else {
        EXPECT_TRUE(got.ok()) << got.error();
      }
      c.check(tool, before);
    }
  }
}

// A config that appears or vanishes while install prepares: the flow stops, the file is left as
// the other program made it, and only the backup of what was there remains.
TEST_F(AdapterFlows, InstallStopsWhenTheFileAppearsOrVanishesWhilePreparing) {
  const std::string cancelled =
      "The tool config changed while ThumbDeck was preparing the adapter. Installation was "
      "cancelled.";
  for (const ToolCase& tool : tool_cases()) {
    SCOPED_TRACE(std::string(profile_id(tool.profile)));
    const fs::path config = home_.config(tool.profile);
    // The config directory is removed so that no config exists when install starts.
    fs::remove_all(config.parent_path());

    // The file appears during the first install. There was nothing to back up, so the message has
    // no backup sentence and only the other program's file remains.
    on_clock_ = [&] { write_file(config, tool.user_file); };
    EXPECT_EQ(install(tool.profile).error(), cancelled + " Try again.");
    EXPECT_EQ(read_file(config), tool.user_file);
    EXPECT_EQ(names_in(config.parent_path()), std::vector<std::string>{config.filename().string()});

    // The file from the previous step now exists, so the backup is taken first and then the file
    // vanishes. The backup remains and no manifest is written.
    on_clock_ = [&] { fs::remove(config); };
    const fs::path backup = backup_path_for(config, kSeconds);
    EXPECT_EQ(install(tool.profile).error(),
              cancelled + " The original backup remains at " + backup.string() + ". Try again.");
    EXPECT_FALSE(fs::exists(config));
    EXPECT_EQ(read_file(backup), tool.user_file);
    EXPECT_FALSE(fs::exists(home_.manifest(tool.profile)));
    on_clock_ = nullptr;
  }
}

// A configuration that a replacement would harm is refused by every flow that writes it, with
// why and what to do, before anything is written: no backup, no snapshot, no manifest change.
TEST_F(AdapterFlows, ConfigsAReplaceWouldHarmAreRefused) {
  struct Harm {
    std::string name;
    std::function<void(const fs::path&)> arrange;
    std::string says;
  };
  // The hard link is a second name in the same directory, which raises the link count to 2.
  // Read-only means mode 0444.
  std::vector<Harm> harms = {
      {"hard link",
       [](const fs::path& c) { fs::create_hard_link(c, c.parent_path() / "dotfiles-copy"); },
       " has 2 hard links. Replacing it would leave its other names with the old content"},
      {"read-only", [](const fs::path& c) { ::chmod(c.c_str(), 0444); },
       " is read-only (mode 0444), so ThumbDeck left it unchanged. Make it writable (chmod u+w)"},
  };
  // Only root can give the config to uid 0 while the flow itself runs as another user.
  if (::geteuid() == 0) {  // a file of another user's needs root to make
    harms.push_back({"another user's", [](const fs::path& c) { (void)!::chown(c.c_str(), 0, 0); },
                     " belongs to another user (uid 0). Replacing it would make the new file "
                     "yours, so ThumbDeck left it unchanged."});
  }
  struct Flow {
    std::string name;
    bool installed_first;
    std::string label;
    std::function<Result<AdapterStatus>(Profile)> act;
  };
  // Repair and restore need an installation first and name the file "current tool config". Install
  // sees no manifest.
  const std::vector<Flow> flows = {
      {"install", false, "tool config", [&](Profile p) { return install(p); }},
      {"repair", true, "current tool config", [&](Profile p) { return repair(p); }},
      {"restore", true, "current tool config", [&](Profile p) { return restore(p); }},
  };
  // Uses the third tool case.
  const ToolCase& tool = tool_cases()[2];
  const fs::path config = home_.config(tool.profile);
  for (const Harm& harm : harms) {
    for (const Flow& flow : flows) {
      SCOPED_TRACE(harm.name + ", " + flow.name);
      fs::remove_all(home_.home() / ".thumbdeck");
      fs::remove_all(config.parent_path());
      write_file(config, tool.user_file);
      if (flow.installed_first) {
        ASSERT_TRUE(install(tool.profile).ok());
      }
      // As root the files are root's: the suite's user is then "nobody", so that root's file
      // is another user's.
      if (::geteuid() == 0) {
        (void)!::lchown(home_.home().c_str(), 65534, 65534);
        // lchown does not follow links. This ownership change runs before harm.arrange, so the
        // harm's own chown to root applies only to the config.
        for (const auto& entry : fs::recursive_directory_iterator(home_.home()))
          (void)!::lchown(entry.path().c_str(), 65534, 65534);
      }
      harm.arrange(config);
      const std::string bytes = read_file(config);
      const std::vector<std::string> files = names_in(config.parent_path());
      const bool had_manifest = fs::exists(home_.manifest(tool.profile));
      // A missing manifest reads as "", so this comparison also covers the case with no manifest.
      const std::string manifest_bytes = read_file(home_.manifest(tool.profile));

      const std::string error = testing::run_unprivileged([&] {
        Result<AdapterStatus> got = flow.act(tool.profile);
        return got.ok() ? std::string("ok") : got.error();
      });
      // The message starts with "The <label> <path>" followed by the harm's text and ends with ",
      // then try again."; the middle is not compared.
      EXPECT_EQ(error.rfind("The " + flow.label + " " + config.string() + harm.says, 0), 0u)
          << error;
      EXPECT_TRUE(error.ends_with(", then try again.")) << error;
      EXPECT_EQ(read_file(config), bytes);
      EXPECT_EQ(names_in(config.parent_path()), files);
      EXPECT_EQ(fs::exists(home_.manifest(tool.profile)), had_manifest);
      EXPECT_EQ(read_file(home_.manifest(tool.profile)), manifest_bytes);
    }
  }
}

// Another program's write to the configuration that lands after the flow's last comparison,
// while the new content is being put in place, is kept: the flow stops and says to try again.
// The write comes before the replace's own check, or between that check and the rename.
TEST_F(AdapterFlows, AWriteWhileTheConfigIsReplacedIsKept) {
  const ToolCase& tool = tool_cases()[1];
  const fs::path config = home_.config(tool.profile);
  // Stands in for another program's write. The line it appends must survive every flow.
  const auto append = [&] { std::ofstream(config, std::ios::app) << "// the user's line\n"; };
  struct Flow {
    std::string name;
    bool installed_first;
    std::function<Result<AdapterStatus>(const AdapterFlowSetup&)> act;
    std::function<std::string()> error;
    // With user_file false, install creates the config, and restore then tries to remove it, hence
    // the "removing" message.
    bool user_file = true;  // else ThumbDeck created the file, and restore removes it
  };
  const std::vector<Flow> flows = {
      {"install", false,
       [&](const AdapterFlowSetup& s) { return install_adapter(tool.profile, home_.home(), s); },
       [&] {
         return "The tool config changed while ThumbDeck was preparing the adapter. Installation "
                "was cancelled. The original backup remains at " +
                backup_path_for(config, kSeconds).string() + ". Try again.";
       }},
      {"repair", true,
       [&](const AdapterFlowSetup& s) { return repair_adapter(tool.profile, home_.home(), s); },
       [&] {
         return "The tool config changed while ThumbDeck was preparing the repair. Repair was "
                "cancelled; the safety snapshot remains at " +
                snapshot_path_for(config, kMillis).string() + ". Try again.";
       }},
      {"restore", true,
       [&](const AdapterFlowSetup& s) { return restore_adapter(tool.profile, home_.home(), s); },
       [&] {
         return "The current tool config " + config.string() +
                " changed while ThumbDeck was replacing it, so nothing was written and the change "
                "is kept. Try again.";
       }},
      {"restore of a created file", true,
       [&](const AdapterFlowSetup& s) { return restore_adapter(tool.profile, home_.home(), s); },
       [&] {
         return "The current tool config " + config.string() +
                " changed while ThumbDeck was removing it, so nothing was written and the change "
                "is kept. Try again.";
       },
       false},
  };
  // Each flow runs twice: with the append in the replace's before_check hook, then in its
  // after_check hook.
  for (const bool after_check : {false, true}) {
    for (const Flow& flow : flows) {
      SCOPED_TRACE(flow.name + (after_check ? ", after the check" : ", before the check"));
      fs::remove_all(home_.home() / ".thumbdeck");
      fs::remove_all(config.parent_path());
      if (flow.user_file) write_file(config, tool.user_file);
      if (flow.installed_first) {
        ASSERT_TRUE(install(tool.profile).ok());
      }
      const std::string before = read_file(config);
      const std::string manifest_bytes = read_file(home_.manifest(tool.profile));

      // Repair uses kMillis so the snapshot path in its expected message matches. The other flows
      // use kSeconds so the install backup path matches.
      AdapterFlowSetup s = setup(flow.name == "repair" ? kMillis : kSeconds * 1000);
      (after_check ? s.config_write.after_check : s.config_write.before_check) = append;
      Result<AdapterStatus> got = flow.act(s);
      EXPECT_EQ(got.ok() ? "ok" : got.error(), flow.error());
      // The config ends as its bytes before the flow plus the appended line, so none of the flow's
      // content landed and the manifest is unchanged.
      EXPECT_EQ(read_file(config), before + "// the user's line\n");
      EXPECT_EQ(read_file(home_.manifest(tool.profile)), manifest_bytes);
      // Any name starting with ".tmp" would be a temporary file the flow failed to clean up.
      for (const std::string& name : names_in(config.parent_path()))
        EXPECT_NE(name.rfind(".tmp", 0), 0u) << "left behind: " << name;
    }
  }
}

// A home whose path is not valid UTF-8 cannot be named in a manifest: install refuses before it
// writes anything, so no bindings are left that restore could not take out.
TEST_F(AdapterFlows, UnwritableManifestTextLeavesEveryFileAsItWas) {
  const fs::path home = home_.home() / "home-\xff\xfe";
  for (const ToolCase& tool : tool_cases()) {
    for (const bool existed : {false, true}) {
      SCOPED_TRACE(std::string(profile_id(tool.profile)) + (existed ? " over a file" : ""));
      // The config directory is created first, so the leftover check sees an empty directory when
      // no file existed.
      const fs::path config = *config_path(tool.profile, home);
      fs::create_directories(config.parent_path());
      if (existed) write_file(config, tool.user_file);
      Result<AdapterStatus> got = install_adapter(tool.profile, home, setup());
      ASSERT_FALSE(got.ok());
      // Only the prefix is compared; the serializer's own reason is not.
      EXPECT_EQ(got.error().rfind("Could not serialize adapter manifest: ", 0), 0u) << got.error();
      EXPECT_EQ(names_in(config.parent_path()),
                existed ? std::vector<std::string>{config.filename().string()}
                        : std::vector<std::string>{});
      if (existed) {
        EXPECT_EQ(read_file(config), tool.user_file);
      }
      EXPECT_FALSE(fs::exists(*manifest_path(tool.profile, home)));
      // No manifest was written, so there is no installation for restore to undo.
      EXPECT_EQ(restore_adapter(tool.profile, home, setup()).error(),
                "Adapter manifest does not exist.");
    }
  }
}

TEST_F(AdapterFlows, DetectionGatesInstallAndRepair) {
  // A separate home with only gemini 0.34.2 installed. Claude is not found, gemini and zsh fall
  // outside the capability table, repair gives the generic version message, and Terminal has no
  // manifest.
  AdapterHome bare;
  bare.install_tool("gemini", "0.34.2");
  const AdapterFlowSetup flow = bare.flow_setup();
  struct Case {
    std::function<Result<AdapterStatus>()> run;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[&] { return install_adapter(Profile::Claude, bare.home(), flow); },
       "claude CLI was not detected in PATH or common user install locations. Native mode "
       "remains available."},
      {[&] { return install_adapter(Profile::Gemini, bare.home(), flow); },
       "gemini CLI 0.34.2 is outside ThumbDeck's verified optimized-binding capability table. "
       "Native mode remains available."},
      {[&] { return install_adapter(Profile::Terminal, bare.home(), flow); },
       "terminal CLI zsh is outside ThumbDeck's verified optimized-binding capability table. "
       "Native mode remains available."},
      {[&] { return repair_adapter(Profile::Gemini, bare.home(), flow); },
       "This CLI version is outside ThumbDeck's verified optimized-binding capability table. "
       "Native mode remains available."},
      {[&] { return restore_adapter(Profile::Terminal, bare.home(), flow); },
       "Terminal does not have an adapter manifest"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run().error(), c.error);
  // None of the five calls created anything in the home.
  EXPECT_TRUE(names_in(bare.home()).empty());
}

}  // namespace
}  // namespace thumbdeck
