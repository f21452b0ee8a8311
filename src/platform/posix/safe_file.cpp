// Safe file reading and replacing on POSIX (shared by Linux and macOS).
// Implements: inspection without following symbolic links (lstat, then O_NOFOLLOW), the
// exclusive ".tmpXXXXXX" temporary file, writes retried on EINTR, F_FULLFSYNC where the system
// has it (macOS) and fsync elsewhere, permission bits carried over, rename(2) over the target,
// a best-effort sync of the directory so the rename itself is durable, and a read-back check.
// Lacks: Windows (no rename-over of an open file, other permission model).
//
// Written here rather than taken from a library: the error texts, the temporary file's name
// and the refusal of symbolic links are part of this program's behaviour, and no packaged
// library offers that combination.
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/posix/file_descriptor.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int error) { return std::strerror(error); }

Result<std::string> read_no_follow(const fs::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return make_error(errno_text(errno));
  return read_all(fd.get());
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

Result<Temporary> create_temporary(const fs::path& directory) {
  thread_local NameGenerator generator;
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

}  // namespace

Result<std::optional<std::string>> inspect_file(const fs::path& path, std::string_view label) {
  struct stat info {};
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
  Result<std::string> bytes = read_no_follow(path);
  if (!bytes) return make_error("Could not read " + std::string(label) + ": " + bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

Status replace_file(const fs::path& path, std::string_view bytes) {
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
    if (::rename(temporary.path.c_str(), path.c_str()) != 0) {
      return make_error("Could not atomically replace " + path.string() +
                        ": failed to persist temporary file: " + errno_text(errno));
    }
    renamed = true;
  }
  sync_directory(directory);

  Result<std::string> back = read_no_follow(path);
  if (!back) return make_error("Could not verify " + path.string() + ": " + back.error());
  if (*back != bytes) return make_error("Post-write verification failed for " + path.string());
  return {};
}

Status remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return make_error(errno_text(errno));
  return {};
}

}  // namespace thumbdeck
