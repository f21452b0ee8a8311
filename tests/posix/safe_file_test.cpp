#include "platform/safe_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "common/error_codes.h"
#include "support/fifo.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> temporaries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".tmp", 0) == 0) names.push_back(name);
  }
  return names;
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(SafeReplace, KeepsPermissionsCreatesParentsAndWritesEmptyContent) {
  testing::TempDir dir;
  const fs::path existing = dir.path() / "config.json";
  write_file(existing, "old");
  ::chmod(existing.c_str(), 0644);
  ASSERT_TRUE(replace_file(existing, "new bytes").ok());
  EXPECT_EQ(read_file(existing), "new bytes");
  EXPECT_EQ(mode_of(existing), 0644u);

  const fs::path fresh = dir.path() / "a" / "b" / "fresh.json";
  ASSERT_TRUE(replace_file(fresh, "").ok());
  EXPECT_TRUE(fs::is_regular_file(fresh));
  EXPECT_EQ(read_file(fresh), "");
  EXPECT_EQ(mode_of(fresh), 0600u);

  Result<std::optional<std::string>> empty = inspect_file(fresh, "tool config");
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(empty->has_value());
  EXPECT_EQ(**empty, "");
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(SafeReplace, RefusesSymbolicLinksAndLeavesThemAlone) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "target.json";
  const fs::path link = dir.path() / "link.json";
  write_file(target, "target bytes");
  fs::create_symlink(target, link);

  Status replaced = replace_file(link, "new");
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error(), "Refusing to replace symbolic link: " + link.string());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "target bytes");

  Result<std::optional<std::string>> inspected = inspect_file(link, "tool config");
  ASSERT_FALSE(inspected.ok());
  EXPECT_EQ(inspected.error(),
            "tool config is a symbolic link. ThumbDeck will not replace it: " + link.string());
  // A dangling link is still a link, not an absent file.
  fs::remove(target);
  EXPECT_FALSE(inspect_file(link, "tool config").ok());
  EXPECT_FALSE(replace_file(link, "new").ok());
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(SafeFile, InspectionOutcomes) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "file";
  write_file(file, "x");
  fs::create_directory(dir.path() / "sub");
  ::mkfifo((dir.path() / "fifo").c_str(), 0600);

  struct Case {
    fs::path path;
    std::optional<std::string> error;  // nothing: absent
  };
  const std::vector<Case> cases = {
      {dir.path() / "missing", std::nullopt},
      {dir.path() / "sub",
       "adapter manifest is not a regular file: " + (dir.path() / "sub").string()},
      {dir.path() / "fifo",
       "adapter manifest is not a regular file: " + (dir.path() / "fifo").string()},
      {file / "below", "Could not inspect adapter manifest: Not a directory"},
  };
  for (const Case& c : cases) {
    Result<std::optional<std::string>> got = inspect_file(c.path, "adapter manifest");
    if (!c.error) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_FALSE(got->has_value()) << c.path;
    } else {
      ASSERT_FALSE(got.ok()) << c.path;
      EXPECT_EQ(got.error(), *c.error);
    }
  }
}

TEST(SafeReplace, FailuresLeaveTheOriginalAndNoTemporaryFile) {
  testing::TempDir dir;
  const fs::path blocker = dir.path() / "blocker";
  write_file(blocker, "file");
  const fs::path as_directory = dir.path() / "is-a-directory";
  fs::create_directory(as_directory);

  struct Case {
    fs::path path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"/", "Invalid config path: /"},
      {blocker / "child" / "x.json",
       "Could not create " + (blocker / "child").string() + ": Not a directory"},
      {blocker / "x.json", "Could not create " + blocker.string() + ": Not a directory"},
      {as_directory, "Could not atomically replace " + as_directory.string() +
                         ": failed to persist temporary file: Is a directory"},
  };
  for (const Case& c : cases) {
    Status got = replace_file(c.path, "bytes");
    ASSERT_FALSE(got.ok()) << c.path;
    EXPECT_EQ(got.error(), c.error);
  }
  EXPECT_EQ(read_file(blocker), "file");
  EXPECT_TRUE(fs::is_directory(as_directory));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(SafeReplace, ReadOnlyDirectoryFailsAtTheTemporaryFile) {
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  const fs::path config = locked / "config.toml";
  write_file(config, "original");
  ::chmod(config.c_str(), 0644);
  ::chmod(locked.c_str(), 0555);

  const std::string error = testing::run_unprivileged([&] {
    Status got = replace_file(config, "new");
    return got.ok() ? std::string("ok") : got.error();
  });
  EXPECT_EQ(error.rfind("Could not create temporary file: Permission denied at path \"" +
                            (locked / ".tmp").string(),
                        0),
            0u)
      << error;
  EXPECT_EQ(read_file(config), "original");
  EXPECT_TRUE(temporaries(locked).empty());
  ::chmod(locked.c_str(), 0755);
}

TEST(SafeReplace, FullDiskFailsTheWriteAndRemovesTheTemporaryFile) {
  testing::TempDir dir;
  const fs::path small = dir.path() / "small";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "needs a small tmpfs mount (root with CAP_SYS_ADMIN)";
  const fs::path config = small / "keybindings.json";
  write_file(config, "original");

  Status got = replace_file(config, std::string(256 * 1024, 'x'));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().rfind("Could not write temporary file: No space left on device at path \"" +
                                  (small / ".tmp").string(),
                              0),
            0u)
      << got.error();
  EXPECT_EQ(read_file(config), "original");
  EXPECT_TRUE(temporaries(small).empty());
  ::umount(small.c_str());
}

// Reading what the user put at a path: a FIFO or another kind of file is refused by its type
// without waiting for a writer, a file past the limit is refused unread and left as it is.
TEST(SafeFile, ReadsRefuseWhatIsNotAFileWithoutWaiting) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  testing::make_fifo(fifo);
  fs::create_directory(dir.path() / "sub");
  const fs::path big = dir.path() / "big";
  write_file(big, "{}");
  fs::resize_file(big, 64 * 1024 + 1);
  const fs::path fits = dir.path() / "fits";
  write_file(fits, std::string(64 * 1024, 'x'));
  fs::create_symlink(fits, dir.path() / "link");

  struct Case {
    fs::path path;
    std::string error;  // empty: read
  };
  const std::vector<Case> cases = {
      {fifo, "it is a FIFO (named pipe), not a regular file"},
      {dir.path() / "sub", "it is a directory, not a regular file"},
      {"/dev/null", "it is a character device, not a regular file"},
      {big,
       "it is 65537 bytes, larger than the 64 KiB ThumbDeck reads of such a file; it was left as "
       "it is"},
      {fits, ""},
      {dir.path() / "link", ""},
  };
  for (const Case& c : cases) {
    Result<std::optional<std::string>> got = std::optional<std::string>();
    ASSERT_TRUE(testing::returns_without_waiting(fifo, [&] {
      got = read_regular_file(c.path, 64 * 1024);
    })) << c.path;
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(got->value_or(""), std::string(64 * 1024, 'x'));
    } else {
      EXPECT_EQ(got.ok() ? "read" : got.error(), c.error) << c.path;
    }
  }
  EXPECT_EQ(fs::file_size(big), 64u * 1024 + 1);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // The adapters' inspection: the same refusals, worded with the file's label.
  Result<std::optional<std::string>> inspected = std::optional<std::string>();
  fs::resize_file(big, kMaxInspectedFileBytes + 1);
  inspected = inspect_file(big, "tool config");
  EXPECT_EQ(inspected.ok() ? "read" : inspected.error(),
            "Could not read tool config: it is 16777217 bytes, larger than the 16 MiB ThumbDeck "
            "reads of such a file; it was left as it is");
}

// Files a replacement would harm, refused with what to do: when they are read for the
// replace, and when they became so between that read and the replace.
TEST(SafeReplace, RefusesHardLinkedReadOnlyAndForeignFiles) {
  testing::TempDir dir;
  const fs::path config = dir.path() / "config.toml";
  const std::string named = "The tool config " + config.string();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error_start;
  };
  std::vector<Case> cases = {
      {"hard link", [&] { fs::create_hard_link(config, dir.path() / "other-name"); },
       named + " has 2 hard links. Replacing it would leave its other names with the old "
               "content, so ThumbDeck left it unchanged. Give it a copy of its own"},
      {"read-only", [&] { ::chmod(config.c_str(), 0444); },
       named + " is read-only (mode 0444), so ThumbDeck left it unchanged. Make it writable "
               "(chmod u+w)"},
  };
  // Only root can give a file away.
  if (::geteuid() == 0) {
    cases.push_back({"another user's", [&] { ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0); },
                     named + " belongs to another user (uid 65534). Replacing it would make the "
                             "new file yours, so ThumbDeck left it unchanged."});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.path() / "other-name");
    fs::remove(config);
    write_file(config, "original");
    Result<std::optional<FileVersion>> before = inspect_for_replace(config, "tool config");
    ASSERT_TRUE(before.ok()) << before.error();
    c.arrange();

    Status replaced = replace_unchanged(config, "new", *before, "tool config");
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error().rfind(c.error_start, 0), 0u) << replaced.error();
    EXPECT_TRUE(replaced.error().ends_with(", then try again.")) << replaced.error();
    Result<std::optional<FileVersion>> again = inspect_for_replace(config, "tool config");
    EXPECT_EQ(again.ok() ? "inspected" : again.error(), replaced.error());
    EXPECT_EQ(read_file(config), "original");
    EXPECT_TRUE(temporaries(dir.path()).empty());
  }
}

// Another program's write that lands while a replace is under way is kept: before the last
// check it stops the replace, between the check and the rename (a write in place, to the file
// being replaced) it is found afterwards and put back.
TEST(SafeReplace, AWriteDuringTheReplaceIsNotLost) {
  testing::TempDir dir;
  const fs::path config = dir.path() / "config.toml";
  const auto append = [&] { std::ofstream(config, std::ios::app) << "user's line\n"; };
  const auto same_size = [&] { std::ofstream(config, std::ios::in | std::ios::out) << "ORIGINAL"; };
  const auto replaced_by_rename = [&] {
    write_file(dir.path() / "editor-save", "editor's file\n");
    fs::rename(dir.path() / "editor-save", config);
  };
  const auto created = [&] { write_file(config, "created meanwhile\n"); };
  struct Case {
    std::string name;
    bool file_before;
    bool after_check;  // else before it
    std::function<void()> write;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"append before the check", true, false, append, "original\nuser's line\n"},
      {"same size, before the check", true, false, same_size, "ORIGINAL\n"},
      {"replaced before the check", true, false, replaced_by_rename, "editor's file\n"},
      {"append after the check", true, true, append, "original\nuser's line\n"},
      {"same size, after the check", true, true, same_size, "ORIGINAL\n"},
      {"created before the check", false, false, created, "created meanwhile\n"},
      {"created after the check", false, true, created, "created meanwhile\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(config);
    if (c.file_before) write_file(config, "original\n");
    ::chmod(config.c_str(), 0640);
    Result<std::optional<FileVersion>> before = inspect_for_replace(config, "tool config");
    ASSERT_TRUE(before.ok()) << before.error();
    ReplaceSeams seams;
    (c.after_check ? seams.after_check : seams.before_check) = c.write;

    Status got = replace_unchanged(config, "thumbdeck's content\n", *before, "tool config", seams);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error_code(), error_code::kFileChanged);
    EXPECT_EQ(got.error(), "The tool config " + config.string() +
                               " changed while ThumbDeck was replacing it, so nothing was "
                               "written and the change is kept. Try again.");
    EXPECT_EQ(read_file(config), c.expected);
    if (c.file_before && c.name.find("replaced") == std::string::npos) {
      EXPECT_EQ(mode_of(config), 0640u);
    }
    EXPECT_TRUE(temporaries(dir.path()).empty());
  }

  // Unchanged, the same replace goes through and keeps the permissions.
  write_file(config, "original\n");
  ::chmod(config.c_str(), 0640);
  Result<std::optional<FileVersion>> before = inspect_for_replace(config, "tool config");
  ASSERT_TRUE(replace_unchanged(config, "new\n", *before, "tool config").ok());
  EXPECT_EQ(read_file(config), "new\n");
  EXPECT_EQ(mode_of(config), 0640u);
}

// A writer killed at any moment leaves either the old or the new bytes, never a mix, and at
// most the one temporary file of the attempt it was killed in.
TEST(SafeReplace, KilledWriterLeavesOldOrNewBytes) {
  testing::TempDir dir;
  const fs::path config = dir.path() / "config.toml";
  const std::string old_bytes(20000, 'o');
  const std::string new_bytes = std::string(30000, 'n') + "end";
  write_file(config, old_bytes);

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  constexpr int kKills = 300;
  int saw_new = 0;
  for (int round = 0; round < kKills; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) (void)replace_file(config, i % 2 == 0 ? new_bytes : old_bytes);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);

    const std::string now = read_file(config);
    ASSERT_TRUE(now == old_bytes || now == new_bytes) << "round " << round << ": " << now.size();
    saw_new += now == new_bytes ? 1 : 0;
    const std::vector<std::string> left = temporaries(dir.path());
    ASSERT_LE(left.size(), 1u) << "round " << round;
    for (const std::string& name : left) fs::remove(dir.path() / name);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    ASSERT_EQ(entries, 1u);
  }
  EXPECT_GT(saw_new, 0) << "the writer never finished a replace before being killed";
}

}  // namespace
}  // namespace thumbdeck
