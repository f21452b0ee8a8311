// The publisher's archive (.tar.bz2) unpacked the careful way: only the catalogue's expected
// files, found under the archive's top folder, written as regular files of this user into a
// folder of our own. An archive holding an absolute path, a ".." step, a link (symbolic or
// hard), a device, a pipe or anything else that is neither a folder nor a regular file is
// refused as a whole; other regular files (test recordings, read-me files) are skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "speech_models/model_catalogue.h"

namespace thumbdeck::speech_models {

// Writes each of `files` found at "<folder>/<name>" in `archive` to "<destination>/<name>"
// (`destination` exists and holds none of them). Each must be there exactly once and at most
// `max_file_bytes` long.
Status extract_expected_files(const std::filesystem::path& archive, std::string_view folder,
                              const std::vector<ExpectedFile>& files,
                              const std::filesystem::path& destination,
                              std::uint64_t max_file_bytes);

}  // namespace thumbdeck::speech_models
