// Reading and replacing files that belong to the user or to other programs, so that a reader
// of the path always sees either the complete old content or the complete new content.
//
// One implementation serves every POSIX system (platform/posix/safe_file.cpp); a Windows port
// would supply its own. Every message is a sentence for the user.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace thumbdeck {

// The whole content of a plain regular file, or nothing when no file exists at the path.
// Never follows a symbolic link: a link, a directory, a device, a pipe or a socket is an error
// naming the file by `label` ("tool config", "adapter manifest", ...).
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

}  // namespace thumbdeck
