// Safe file reading and replacing on POSIX (shared by Linux and macOS).
// Implements: reading without waiting (the type checked on the path, then opened O_NONBLOCK and
// checked again on the descriptor, so a FIFO or a device is refused, never opened for a wait)
// and within a size limit, inspection without following symbolic links (lstat, then
// O_NOFOLLOW), the exclusive ".tmpXXXXXX" temporary file, writes retried on EINTR, F_FULLFSYNC
// where the system has it (macOS) and fsync elsewhere, permission bits carried over, rename(2)
// over the target, a best-effort sync of the directory so the rename itself is durable, a
// read-back check, and the guarded replace: identity and bytes compared immediately before the
// rename (a new file put in place with RENAME_NOREPLACE, or link(2) where that is missing), the
// old file checked again after it for a write that slipped in between; the guarded removal,
// which moves the file aside and compares it once more before removing it.
// Lacks: Windows (no rename-over of an open file, other permission model). No check can close
// the last microseconds before a rename against a writer that itself replaces the file.
//
// Written here rather than taken from a library: the error texts, the temporary file's name
// and the refusal of symbolic links are part of this program's behaviour, and no packaged
// library offers that combination.
#include "platform/safe_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "common/error_codes.h"
#include "platform/posix/file_descriptor.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::strerror(error); }

std::string kind_text(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "a file of an unknown kind";
}

std::string not_regular_text(mode_t mode) {
  return "it is " + kind_text(mode) + ", not a regular file";
}

std::string too_large_text(std::uint64_t size, std::uint64_t max_bytes) {
  return "it is " + std::to_string(size) + " bytes, larger than the " + size_text(max_bytes) +
         " ThumbDeck reads of such a file; it was left as it is";
}

std::int64_t modified_ns(const struct stat& info) {
#ifdef __APPLE__
  const struct timespec& at = info.st_mtimespec;
#else
  const struct timespec& at = info.st_mtim;
#endif
  return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

FileIdentity identity_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size), modified_ns(info)};
}

// Opens the path for reading without ever waiting: O_NONBLOCK makes the open of a FIFO return
// at once (a blocking one waits for a writer that may never come), and the descriptor's own
// type is checked, since the path may have changed since the caller looked at it. `info`
// receives the opened file's metadata. The error is the reason alone.
Result<UniqueFd> open_regular(const fs::path& path, bool follow_links, struct stat& info) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.valid()) {
    if (errno == ELOOP && !follow_links) return make_error(not_regular_text(S_IFLNK));
    return make_error(errno_text(errno));
  }
  if (::fstat(fd.get(), &info) != 0) return make_error(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return make_error(not_regular_text(info.st_mode));
  return fd;
}

// A regular file's bytes from its start, refused past `max_bytes` (a file growing while it is
// read included). The error is the reason alone.
Result<std::string> read_bounded(int fd, std::uint64_t size, std::uint64_t max_bytes) {
  if (size > max_bytes) return make_error(too_large_text(size, max_bytes));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      if (bytes.size() > max_bytes) return make_error(too_large_text(bytes.size(), max_bytes));
    } else if (n == 0) {
      return bytes;
    } else if (errno != EINTR) {
      return make_error(errno_text(errno));
    }
  }
}

std::string mode_text(mode_t mode) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04o", static_cast<unsigned>(mode & 07777));
  return buffer;
}

// The files a replacement would harm, each refused with why and what to do about it.
Status check_replaceable(const fs::path& path, const struct stat& info, std::string_view label) {
  const std::string name = "The " + std::string(label) + " " + path.string();
  if (info.st_uid != ::geteuid()) {
    return make_error(name + " belongs to another user (uid " + std::to_string(info.st_uid) +
                      "). Replacing it would make the new file yours, so ThumbDeck left it "
                      "unchanged. Have its owner change it, or make it yours (chown), then try "
                      "again.");
  }
  if ((info.st_mode & S_IWUSR) == 0) {
    return make_error(name + " is read-only (mode " + mode_text(info.st_mode) +
                      "), so ThumbDeck left it unchanged. Make it writable (chmod u+w) if "
                      "ThumbDeck may change it, then try again.");
  }
  if (info.st_nlink > 1) {
    return make_error(name + " has " + std::to_string(info.st_nlink) +
                      " hard links. Replacing it would leave its other names with the old "
                      "content, so ThumbDeck left it unchanged. Give it a copy of its own (copy "
                      "it aside, then move the copy over it), then try again.");
  }
  return {};
}

// `doing`: "replacing" or "removing".
Error changed_error(const fs::path& path, std::string_view label,
                    std::string_view doing = "replacing") {
  return make_error("The " + std::string(label) + " " + path.string() +
                        " changed while ThumbDeck was " + std::string(doing) +
                        " it, so nothing was written and the change is kept. Try again.",
                    error_code::kFileChanged);
}

// The temporary names' generator: a per-thread splitmix64, seeded cheaply at first use and
// reseeded once from the system's random source when names keep colliding.
class NameGenerator {
 public:
  NameGenerator() {
    const auto now = static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    state_ = now ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
             std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
             reinterpret_cast<std::uintptr_t>(this);
  }

  // Falls back to the current state when the system's source fails: collisions are still
  // resolved by exclusive creation, only more slowly.
  void reseed() {
    std::uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed))
      state_ ^= seed;
  }

  std::string name() {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out = ".tmp";
    while (out.size() < 10) {
      std::uint64_t bits = next();
      for (int i = 0; i < 10 && out.size() < 10; ++i, bits >>= 6) {
        const auto pick = static_cast<std::size_t>(bits & 63);
        if (pick < kAlphabet.size()) out.push_back(kAlphabet[pick]);  // uniform: 62, 63 redrawn
      }
    }
    return out;
  }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

constexpr int kMaxTemporaryNames = 65536;

struct Temporary {
  int fd = -1;
  fs::path path;
};

NameGenerator& name_generator() {
  thread_local NameGenerator generator;
  return generator;
}

Result<Temporary> create_temporary(const fs::path& directory) {
  NameGenerator& generator = name_generator();
  for (int attempt = 0; attempt < kMaxTemporaryNames; ++attempt) {
    if (attempt == 3) generator.reseed();
    const fs::path candidate = directory / generator.name();
    const int fd =
        ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return Temporary{fd, candidate};
    if (errno == EEXIST || errno == EADDRINUSE) continue;
    return make_error("Could not create temporary file: " + errno_text(errno) + " at path \"" +
                      candidate.string() + "\"");
  }
  return make_error("Could not create temporary file: too many temporary files exist at path \"" +
                    directory.string() + "\"");
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return make_error(errno_text(n == 0 ? EIO : errno));
    }
  }
  return {};
}

// Data and metadata to the storage device. macOS's fsync stops at the drive's cache;
// F_FULLFSYNC flushes that too (some file systems refuse it, and then fsync is what there is).
Status sync_to_storage(int fd) {
#ifdef F_FULLFSYNC
  for (;;) {
    if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != ENOTSUP && errno != EINVAL) return make_error(errno_text(errno));
    break;
  }
#endif
  for (;;) {
    if (::fsync(fd) == 0) return {};
    if (errno != EINTR) return make_error(errno_text(errno));
  }
}

// After a rename the new directory entry reaches storage only with the directory's own sync.
void sync_directory(const fs::path& directory) {
  const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// rename(2) that fails with EEXIST instead of replacing a file that appeared at `to`.
int rename_no_replace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // A second name, then the first removed: link(2) refuses an existing name just the same.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return -1;
  // A file system without hard links: the name checked, then the rename.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

Error rename_error(const fs::path& path) {
  return make_error("Could not atomically replace " + path.string() +
                    ": failed to persist temporary file: " + errno_text(errno));
}

struct Guard {
  const std::optional<FileVersion>& expected;
  std::string_view label;
  const ReplaceSeams& seams;
  std::string_view doing = "replacing";  // for the messages
};

// The file at `path` still is `expected`: read through `fd`, opened on it now.
Status check_unchanged(const fs::path& path, const Guard& guard, UniqueFd& fd) {
  fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ELOOP) return changed_error(path, guard.label, guard.doing);
    return make_error("Could not inspect " + path.string() + ": " + errno_text(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    return make_error("Could not inspect " + path.string() + ": " + errno_text(errno));
  if (!S_ISREG(info.st_mode) || identity_of(info) != guard.expected->identity)
    return changed_error(path, guard.label, guard.doing);
  TD_TRY(check_replaceable(path, info, guard.label));
  Result<std::string> bytes = read_bounded(fd.get(), static_cast<std::uint64_t>(info.st_size),
                                           guard.expected->bytes.size());
  if (!bytes || *bytes != guard.expected->bytes)
    return changed_error(path, guard.label, guard.doing);
  return {};
}

// After the rename: a write in place that came between the check and the rename went to the
// old file, which `old` still holds; its content is put back at the path.
Status recover_late_write(const fs::path& path, const Guard& guard, int old) {
  struct stat info {};
  if (::fstat(old, &info) != 0) return {};
  Result<std::string> bytes =
      read_bounded(old, static_cast<std::uint64_t>(info.st_size), kMaxInspectedFileBytes);
  if (identity_of(info) == guard.expected->identity && bytes && *bytes == guard.expected->bytes)
    return {};
  if (!bytes) {
    return make_error("The " + std::string(guard.label) + " " + path.string() +
                      " changed while ThumbDeck was replacing it, and that change could not be "
                      "read back: " +
                      bytes.error());
  }
  if (Status put_back = replace_file(path, *bytes); !put_back) {
    return make_error("The " + std::string(guard.label) + " " + path.string() +
                      " changed while ThumbDeck was replacing it, and that change could not be "
                      "put back: " +
                      put_back.error());
  }
  return changed_error(path, guard.label);
}

// The rename of a guarded replace, with the checks that surround it. `renamed` says whether
// the temporary file is gone (renamed over the path).
Status rename_guarded(const fs::path& temporary, const fs::path& path, const Guard& guard,
                      bool& renamed) {
  if (guard.seams.before_check) guard.seams.before_check();
  if (!guard.expected) {
    if (guard.seams.after_check) guard.seams.after_check();
    if (rename_no_replace(temporary, path) != 0) {
      if (errno == EEXIST) return changed_error(path, guard.label);
      return rename_error(path);
    }
    renamed = true;
    return {};
  }
  UniqueFd old;
  TD_TRY(check_unchanged(path, guard, old));
  if (guard.seams.after_check) guard.seams.after_check();
  if (::rename(temporary.c_str(), path.c_str()) != 0) return rename_error(path);
  renamed = true;
  return recover_late_write(path, guard, old.get());
}

// Checks the bytes at `path` are `bytes`, reading no more than that.
Status verify(const fs::path& path, std::string_view bytes) {
  struct stat info {};
  Result<UniqueFd> fd = open_regular(path, false, info);
  if (!fd) return make_error("Could not verify " + path.string() + ": " + fd.error());
  Result<std::string> back =
      read_bounded(fd->get(), static_cast<std::uint64_t>(info.st_size), bytes.size());
  if (!back || *back != bytes)
    return make_error("Post-write verification failed for " + path.string());
  return {};
}

Status replace(const fs::path& path, std::string_view bytes, const Guard* guard) {
  if (path.empty() || !path.has_filename() || path == path.root_path())
    return make_error("Invalid config path: " + path.string());
  const fs::path parent = path.parent_path();
  const fs::path directory = parent.empty() ? fs::path(".") : parent;

  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return make_error("Could not create " + directory.string() + ": " + ec.message());

  struct stat info {};
  bool existed = false;
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode))
      return make_error("Refusing to replace symbolic link: " + path.string());
    existed = true;
  } else if (errno != ENOENT) {
    return make_error("Could not inspect " + path.string() + ": " + errno_text(errno));
  }

  TD_TRY_ASSIGN(const Temporary temporary, create_temporary(directory));
  bool renamed = false;
  struct Cleanup {
    const fs::path& path;
    const bool& renamed;
    ~Cleanup() {
      if (!renamed) ::unlink(path.c_str());
    }
  } cleanup{temporary.path, renamed};
  {
    const UniqueFd fd(temporary.fd);
    if (Status written = write_all(fd.get(), bytes); !written) {
      return make_error("Could not write temporary file: " + written.error() + " at path \"" +
                        temporary.path.string() + "\"");
    }
    if (Status synced = sync_to_storage(fd.get()); !synced)
      return make_error("Could not sync temporary file: " + synced.error());
    const mode_t mode = existed ? (info.st_mode & 07777) : 0600;
    if (::fchmod(fd.get(), mode) != 0)
      return make_error("Could not preserve config permissions: " + errno_text(errno));
    if (guard != nullptr) {
      TD_TRY(rename_guarded(temporary.path, path, *guard, renamed));
    } else {
      if (::rename(temporary.path.c_str(), path.c_str()) != 0) return rename_error(path);
      renamed = true;
    }
  }
  sync_directory(directory);
  return verify(path, bytes);
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = 1024 * kKiB;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::optional<std::string> read_refusal(const fs::path& path, std::uint64_t max_bytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) return not_regular_text(info.st_mode);
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return too_large_text(static_cast<std::uint64_t>(info.st_size), max_bytes);
  return std::nullopt;
}

Result<std::optional<std::string>> read_regular_file(const fs::path& path,
                                                     std::uint64_t max_bytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return make_error(errno_text(errno));
  }
  if (!S_ISREG(info.st_mode)) return make_error(not_regular_text(info.st_mode));
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return make_error(too_large_text(static_cast<std::uint64_t>(info.st_size), max_bytes));
  TD_TRY_ASSIGN(const UniqueFd fd, open_regular(path, true, info));
  TD_TRY_ASSIGN(std::string bytes,
                read_bounded(fd.get(), static_cast<std::uint64_t>(info.st_size), max_bytes));
  return std::optional<std::string>(std::move(bytes));
}

namespace {

// inspect_file's steps, keeping the opened file's metadata for inspect_for_replace.
Result<std::optional<std::string>> inspect(const fs::path& path, std::string_view label,
                                           struct stat& info) {
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return make_error("Could not inspect " + std::string(label) + ": " + errno_text(errno));
  }
  if (S_ISLNK(info.st_mode)) {
    return make_error(std::string(label) +
                      " is a symbolic link. ThumbDeck will not replace it: " + path.string());
  }
  if (!S_ISREG(info.st_mode))
    return make_error(std::string(label) + " is not a regular file: " + path.string());
  const std::string failed = "Could not read " + std::string(label) + ": ";
  Result<UniqueFd> fd = open_regular(path, false, info);
  if (!fd) return make_error(failed + fd.error());
  Result<std::string> bytes =
      read_bounded(fd->get(), static_cast<std::uint64_t>(info.st_size), kMaxInspectedFileBytes);
  if (!bytes) return make_error(failed + bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

Result<std::optional<std::string>> inspect_file(const fs::path& path, std::string_view label) {
  struct stat info {};
  return inspect(path, label, info);
}

Result<std::optional<FileVersion>> inspect_for_replace(const fs::path& path,
                                                       std::string_view label) {
  struct stat info {};
  TD_TRY_ASSIGN(std::optional<std::string> bytes, inspect(path, label, info));
  if (!bytes) return std::optional<FileVersion>();
  TD_TRY(check_replaceable(path, info, label));
  return std::optional<FileVersion>(FileVersion{std::move(*bytes), identity_of(info)});
}

Status replace_file(const fs::path& path, std::string_view bytes) {
  return replace(path, bytes, nullptr);
}

Status replace_unchanged(const fs::path& path, std::string_view bytes,
                         const std::optional<FileVersion>& expected, std::string_view label,
                         const ReplaceSeams& seams) {
  const Guard guard{expected, label, seams};
  return replace(path, bytes, &guard);
}

Status remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return make_error(errno_text(errno));
  return {};
}

Status remove_unchanged(const fs::path& path, const FileVersion& expected, std::string_view label,
                        const ReplaceSeams& seams) {
  const std::optional<FileVersion> version = expected;
  const Guard guard{version, label, seams, "removing"};
  if (seams.before_check) seams.before_check();
  UniqueFd held;
  TD_TRY(check_unchanged(path, guard, held));
  if (seams.after_check) seams.after_check();

  // The file is moved aside before it is checked once more and removed: a write in place that
  // came after the check went to the file held open, and is seen there.
  const fs::path parent = path.parent_path();
  const fs::path directory = parent.empty() ? fs::path(".") : parent;
  fs::path aside;
  for (int attempt = 0;; ++attempt) {
    aside = directory / name_generator().name();
    if (rename_no_replace(path, aside) == 0) break;
    if (errno == ENOENT) return changed_error(path, label, "removing");
    if (errno != EEXIST || attempt == 16) return make_error(errno_text(errno));
  }
  struct stat info {};
  const bool same = ::fstat(held.get(), &info) == 0 && identity_of(info) == expected.identity;
  Result<std::string> bytes =
      read_bounded(held.get(), static_cast<std::uint64_t>(info.st_size), expected.bytes.size());
  if (!same || !bytes || *bytes != expected.bytes) {
    if (rename_no_replace(aside, path) != 0) {
      return make_error("The " + std::string(label) + " " + path.string() +
                        " changed while ThumbDeck was removing it, and a new file took its "
                        "place meanwhile; the changed file was kept as " +
                        aside.string() + ".");
    }
    return changed_error(path, label, "removing");
  }
  return remove_file(aside);
}

}  // namespace thumbdeck
