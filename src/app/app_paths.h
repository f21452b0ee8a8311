// Where the application keeps its own files, after the XDG base directory convention
// ($XDG_DATA_HOME or ~/.local/share, $XDG_CACHE_HOME or ~/.cache) under its identifier. The
// home directory ($HOME, else $USERPROFILE) must exist when it is used: "Could not locate the
// user home directory" when it is unset, followed by ": {home} is not a directory" when it is
// not there.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace thumbdeck {

inline constexpr const char* kAppIdentifier = "dev.thumbdeck.Thumbdeck";

Result<std::filesystem::path> app_data_dir();
Result<std::filesystem::path> app_cache_dir();

}  // namespace thumbdeck
