// Archives for the extraction and download tests, written with libarchive so that any entry can
// be made: paths that leave their folder, absolute paths, links, devices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace thumbdeck::testing {

struct ArchiveEntry {
  enum class Type { File, Folder, Symlink, Hardlink, CharDevice, Fifo };
  std::string path;
  std::string content;  // File
  Type type = Type::File;
  std::string target;  // Symlink, Hardlink
};

// Writes `entries` as a bzip2-compressed tar file.
void write_tar_bz2(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries);

// The archive's bytes.
std::string read_bytes(const std::filesystem::path& file);

// Bytes that do not compress, the same for the same seed.
std::string noise(std::size_t size, std::uint32_t seed);

// A tiny Moonshine model as the publisher packs one: "<folder>/" with the five expected files
// (a few bytes each), a read-me and a folder of test recordings beside them.
std::vector<ArchiveEntry> tiny_moonshine_entries(const std::string& folder);

}  // namespace thumbdeck::testing
