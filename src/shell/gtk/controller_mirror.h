// The published controller record's JSON text, mirrored into a small shared file that the
// page's web process maps read-only, so the page's 60-a-second read of the record is a memory
// copy in its own process instead of two inter-process messages and a wake-up of this
// program's main thread.
//
// One writer (the app's side, any thread) and any number of readers in other processes. The
// file holds a sequence number, a length and the text: the writer makes the sequence odd,
// copies, and makes it even again; a reader copies between two equal even readings. A reader
// that cannot get a clean copy, or finds no text, says so, and its caller asks the app by a
// message instead.
//
// Implements: the private directory and file (0700 / 0600, under $XDG_RUNTIME_DIR or the
// temporary directory), their removal, also of those left by a program that ended without
// removing them, writing and reading. Lacks: growth past kCapacity (a
// longer text is marked unavailable until a shorter one replaces it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace thumbdeck {

class ControllerMirrorFile {
 public:
  // Room for the text; a full record with its whole event log is about 7 KB.
  static constexpr std::size_t kCapacity = 64 * 1024;
  static constexpr const char* kFileName = "controller-state";

  static Result<std::unique_ptr<ControllerMirrorFile>> create();
  ~ControllerMirrorFile();
  ControllerMirrorFile(const ControllerMirrorFile&) = delete;
  ControllerMirrorFile& operator=(const ControllerMirrorFile&) = delete;

  // Thread-safe. Texts arrive with the revision they were published under; one older than the
  // last written is dropped, so a late hand-over never replaces a newer text.
  void write(std::uint64_t revision, std::string_view text);

  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path path() const { return directory_ / kFileName; }

 private:
  ControllerMirrorFile(std::filesystem::path directory, void* mapping);

  std::filesystem::path directory_;
  void* mapping_;
  std::mutex write_mutex_;
  std::optional<std::uint64_t> last_revision_;
};

class ControllerMirrorView {
 public:
  struct Reading {
    enum class Kind { Unchanged, Text, Unavailable };
    Kind kind = Kind::Unavailable;
    std::uint64_t version = 0;  // with Text: what to pass as `known` next time
    std::string text;
  };

  static Result<std::unique_ptr<ControllerMirrorView>> open(const std::filesystem::path& path);
  ~ControllerMirrorView();
  ControllerMirrorView(const ControllerMirrorView&) = delete;
  ControllerMirrorView& operator=(const ControllerMirrorView&) = delete;

  // Unchanged when the text is still the one read as `known`; Unavailable when nothing has
  // been written, the text did not fit, or a writer kept it busy through every attempt.
  Reading read(std::uint64_t known) const;

 private:
  explicit ControllerMirrorView(const void* mapping) : mapping_(mapping) {}

  const void* mapping_;
};

}  // namespace thumbdeck
