/*
 * Shares a text between processes through a memory-mapped file guarded by a sequence counter.
 * ControllerMirrorFile::create makes a private directory under the runtime or temp directory,
 * sizes and maps the file there, and write publishes each new text. ControllerMirrorView::open
 * maps the same file read-only, and read copies the text out, retrying when a write overlapped it.
 * The writer makes the sequence odd before copying and even after, so a reader that sees the same
 * even value before and after its copy holds a whole text. Destroying the writer unmaps and
 * removes its directory, and the next create removes the directories of dead writers.
 */
#include "shell/gtk/controller_mirror.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "platform/posix/file_descriptor.h"

namespace thumbdeck {
namespace {

// The file's layout: this header, then the text at kTextOffset.
struct MirrorHeader {
  std::atomic<std::uint64_t> sequence;  // odd while a write is under way; 0 before the first
  std::atomic<std::uint32_t> length;    // kTooLong when the last text did not fit
};
// The header sits in memory shared with another process, so these atomics must work without a lock
// held outside the mapping.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// The text starts at byte 64, so the header always fits in front of it.
constexpr std::size_t kTextOffset = 64;
constexpr std::size_t kFileSize = kTextOffset + ControllerMirrorFile::kCapacity;
// This marks a text longer than kCapacity; read returns the default Reading for such a version.
constexpr std::uint32_t kTooLong = 0xFFFFFFFFu;
// A write is a copy of a few kilobytes; past this many busy readings the reader gives up.
constexpr int kReadAttempts = 100;

std::string system_text(const std::string& what) {
  return what + ": " + std::generic_category().message(errno);
}

std::filesystem::path base_directory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  // XDG_RUNTIME_DIR is used only when it is absolute and names an existing directory. Otherwise
  // the temp directory is used, and /tmp if even that lookup fails.
  if (runtime != nullptr && runtime[0] == '/' && std::filesystem::is_directory(runtime, error)) {
    return runtime;
  }
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : temp;
}

// "thumbdeck-mirror-<pid>-XXXXXX": the writer's process id in the name, so a later start can
// tell the directories of programs that ended without removing them (a crash, a SIGKILL).
constexpr std::string_view kDirectoryPrefix = "thumbdeck-mirror-";

std::optional<pid_t> writer_of(const std::string& name) {
  if (name.rfind(kDirectoryPrefix, 0) != 0) return std::nullopt;
  const std::size_t start = kDirectoryPrefix.size();
  const std::size_t dash = name.find('-', start);
  // The pid must be 1 to 9 digits between the prefix and the next dash, which keeps pid * 10 in
  // range. For example, "thumbdeck-mirror-4242-a1B2c3" gives 4242.
  if (dash == std::string::npos || dash == start || dash - start > 9) return std::nullopt;
  pid_t pid = 0;
  for (std::size_t i = start; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// Removes this user's mirror directories whose writer no longer runs.
void remove_abandoned(const std::filesystem::path& base) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
    const std::optional<pid_t> pid = writer_of(entry.path().filename().string());
    // kill with signal 0 only probes the process. A directory counts as abandoned only when the
    // probe fails with ESRCH, so a live writer, or an EPERM for another user's process, keeps it.
    if (!pid || kill(*pid, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    // lstat does not follow a symlink that has a matching name, and only directories owned by this
    // effective user are removed.
    if (lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid()) {
      continue;
    }
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

MirrorHeader* header_of(void* mapping) { return static_cast<MirrorHeader*>(mapping); }
const MirrorHeader* header_of(const void* mapping) {
  return static_cast<const MirrorHeader*>(mapping);
}
char* text_of(void* mapping) { return static_cast<char*>(mapping) + kTextOffset; }
const char* text_of(const void* mapping) { return static_cast<const char*>(mapping) + kTextOffset; }

}  // namespace

Result<std::unique_ptr<ControllerMirrorFile>> ControllerMirrorFile::create() {
  const std::filesystem::path base = base_directory();
  remove_abandoned(base);
  // mkdtemp fills in the XXXXXX and creates the directory with mode 0700.
  std::string pattern =
      (base / (std::string(kDirectoryPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return make_error(system_text("mkdtemp " + pattern));
  const std::filesystem::path directory = pattern;
  const std::filesystem::path path = directory / kFileName;
  auto remove_directory = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  };
  // O_EXCL and O_NOFOLLOW refuse a file or symlink already at the path, and 0600 keeps the file to
  // this user.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  // ftruncate makes the file back the whole mapping; touching a mapped page past the end of the
  // file would raise SIGBUS.
  if (!fd.valid() || ::ftruncate(fd.get(), static_cast<off_t>(kFileSize)) != 0) {
    Error error = make_error(system_text("creating " + path.string()));
    remove_directory();
    return error;
  }
  // MAP_SHARED is what lets a reader's separate mapping of the file see these writes.
  void* mapping = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (mapping == MAP_FAILED) {
    Error error = make_error(system_text("mapping " + path.string()));
    remove_directory();
    return error;
  }
  // The file starts zeroed: sequence 0, nothing written.
  new (mapping) MirrorHeader{};
  // The descriptor closes on return, and the mapping stays valid without it.
  return std::unique_ptr<ControllerMirrorFile>(new ControllerMirrorFile(directory, mapping));
}

ControllerMirrorFile::ControllerMirrorFile(std::filesystem::path directory, void* mapping)
    : directory_(std::move(directory)), mapping_(mapping) {}

ControllerMirrorFile::~ControllerMirrorFile() {
  ::munmap(mapping_, kFileSize);
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void ControllerMirrorFile::write(std::uint64_t revision, std::string_view text) {
  std::lock_guard lock(write_mutex_);
  // A write whose revision is not above the last accepted one is dropped, so an older text never
  // replaces a newer one. The first write is always taken.
  if (last_revision_ && revision <= *last_revision_) return;
  last_revision_ = revision;
  MirrorHeader* header = header_of(mapping_);
  const std::uint64_t sequence = header->sequence.load(std::memory_order_relaxed);
  // The sequence turns odd before the text changes. The release fence keeps the text stores below
  // from becoming visible ahead of this odd value.
  header->sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  if (text.size() <= kCapacity) {
    std::memcpy(text_of(mapping_), text.data(), text.size());
    header->length.store(static_cast<std::uint32_t>(text.size()), std::memory_order_relaxed);
  } else {
    header->length.store(kTooLong, std::memory_order_relaxed);
  }
  // Storing even again with release means a reader that acquires this value also sees the text and
  // length. The first write moves the sequence from 0 to 1 to 2.
  header->sequence.store(sequence + 2, std::memory_order_release);
}

Result<std::unique_ptr<ControllerMirrorView>> ControllerMirrorView::open(
    const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return make_error(system_text("opening " + path.string()));
  const void* mapping = ::mmap(nullptr, kFileSize, PROT_READ, MAP_SHARED, fd.get(), 0);
  if (mapping == MAP_FAILED) return make_error(system_text("mapping " + path.string()));
  return std::unique_ptr<ControllerMirrorView>(new ControllerMirrorView(mapping));
}

ControllerMirrorView::~ControllerMirrorView() { ::munmap(const_cast<void*>(mapping_), kFileSize); }

// known is the version from an earlier reading, and a match returns Unchanged without copying.
ControllerMirrorView::Reading ControllerMirrorView::read(std::uint64_t known) const {
  const MirrorHeader* header = header_of(mapping_);
  Reading reading;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const std::uint64_t before = header->sequence.load(std::memory_order_acquire);
    // Zero means nothing has been written yet, so the default Reading is returned.
    if (before == 0) return reading;
    // An odd value means a write is under way; the reader yields and tries again, up to
    // kReadAttempts times.
    if (before % 2 != 0) {
      std::this_thread::yield();
      continue;
    }
    if (before == known) {
      reading.kind = Reading::Kind::Unchanged;
      reading.version = known;
      return reading;
    }
    const std::uint32_t length = header->length.load(std::memory_order_relaxed);
    // A length above capacity is either kTooLong or a torn value. If the sequence is unchanged,
    // the text really was too long; otherwise the read is retried.
    if (length > ControllerMirrorFile::kCapacity) {
      if (header->sequence.load(std::memory_order_acquire) == before) return reading;
      continue;
    }
    // This copy may race the writer. It is kept only if the sequence is still before after the
    // acquire fence.
    reading.text.assign(text_of(mapping_), length);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (header->sequence.load(std::memory_order_relaxed) == before) {
      reading.kind = Reading::Kind::Text;
      reading.version = before;
      return reading;
    }
  }
  // Once the attempts run out, any partly copied text is cleared before the default Reading is
  // returned.
  reading.text.clear();
  return reading;
}

}  // namespace thumbdeck
