// Reading and replacing files that belong to the user or to other programs, so that a reader
// of the path always sees either the complete old content or the complete new content.
//
// One implementation serves every POSIX system (platform/posix/safe_file.cpp); a Windows port
// would supply its own. Every message is a sentence for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace thumbdeck {

// The most ThumbDeck reads of a tool's config, backup or manifest: these are a few kilobytes;
// a larger file is refused rather than read whole.
inline constexpr std::uint64_t kMaxInspectedFileBytes = 16u * 1024 * 1024;

// "4 MiB", "16 MiB": a limit as the messages name it.
std::string size_text(std::uint64_t bytes);

// The whole content of the regular file at `path`, following symbolic links; nothing when no
// file exists there. Never waits: a FIFO, a device, a socket or a directory is refused by its
// type before anything is read, and a file larger than `max_bytes` is refused unread. The error
// is the reason alone ("it is a FIFO (named pipe), not a regular file"), for the caller to put
// after the file's name; the file is never touched.
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path,
                                                     std::uint64_t max_bytes);

// Why read_regular_file would refuse what is at `path` now, judged from its metadata alone;
// nothing for a regular file within the limit, for no file, and when the metadata cannot be
// read (the read itself then says why).
std::optional<std::string> read_refusal(const std::filesystem::path& path, std::uint64_t max_bytes);

// The whole content of a plain regular file, or nothing when no file exists at the path.
// Never follows a symbolic link and never waits: a link, a directory, a device, a pipe or a
// socket is an error naming the file by `label` ("tool config", "adapter manifest", ...), as
// is a file larger than kMaxInspectedFileBytes.
Result<std::optional<std::string>> inspect_file(const std::filesystem::path& path,
                                                std::string_view label);

// Puts `bytes` at `path`: missing parent directories are created, a symbolic link at the path
// is refused, the bytes go to an exclusive temporary file next to it, reach stable storage,
// take the old file's permission bits (0600 for a new file), are renamed over the path in one
// step, and are read back and compared. On failure the path holds what it held before and no
// temporary file is left behind.
Status replace_file(const std::filesystem::path& path, std::string_view bytes);

// Removes a file (never a directory); a missing file is an error. The text is the system's.
Status remove_file(const std::filesystem::path& path);

// One version of a file: a write in place changes its size or modification time (and its
// bytes), a replacement its inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file as read by someone who means to replace it.
struct FileVersion {
  std::string bytes;
  FileIdentity identity;
};

// inspect_file for a file that is about to be replaced: also the identity the bytes were read
// under, and a refusal, saying why and what to do, of a file that a replacement would harm:
// one with other hard links (they would keep the old content), one without its owner's write
// permission (the owner protected it) and one that belongs to another user (the new file would
// be ours).
Result<std::optional<FileVersion>> inspect_for_replace(const std::filesystem::path& path,
                                                       std::string_view label);

// Where a test makes another program's write happen inside a guarded replace: after the new
// content is ready and before the last check, and between that check and the rename.
struct ReplaceSeams {
  std::function<void()> before_check;
  std::function<void()> after_check;
};

// replace_file, only while the path still holds `expected` (nothing: no file is there).
// Immediately before the rename the path's identity, bytes and the refusals of
// inspect_for_replace are checked again; a new file is put in place only if the name is still
// free. A write in place that lands between that check and the rename is found in the old
// file afterwards and put back. A change fails with the code error_code::kFileChanged; nothing
// of the other writer's is lost either way.
Status replace_unchanged(const std::filesystem::path& path, std::string_view bytes,
                         const std::optional<FileVersion>& expected, std::string_view label,
                         const ReplaceSeams& seams = {});

// remove_file, only while the path still holds `expected`: checked before, and again once the
// file is moved aside, so that a write in place after the first check is not lost with it.
Status remove_unchanged(const std::filesystem::path& path, const FileVersion& expected,
                        std::string_view label, const ReplaceSeams& seams = {});

}  // namespace thumbdeck
