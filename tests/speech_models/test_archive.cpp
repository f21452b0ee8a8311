/*
 * Builds test archives with libarchive: write_tar_bz2 turns each ArchiveEntry into a pax tar
 * header inside a bzip2 stream and writes data only for regular files with content, so folders,
 * links, devices and FIFOs carry just their header. read_bytes returns a file whole, and noise
 * makes pseudorandom bytes that depend only on size and seed. tiny_moonshine_entries combines
 * these into a fixed model folder whose weight files use distinct seeds, so every call gives the
 * same entries and each weight file differs from the others.
 */
#include "test_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace thumbdeck::testing {

void write_tar_bz2(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries) {
  // The deleter frees the writer on every way out, including the throw when the file cannot be
  // opened.
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                 &archive_write_free);
  archive* a = writer.get();
  // Filter and format are chosen before the open, as libarchive needs them set by then.
  archive_write_add_filter_bzip2(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK)
    throw std::runtime_error("cannot write " + file.string());
  for (const ArchiveEntry& item : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    archive_entry* e = entry.get();
    archive_entry_set_pathname(e, item.path.c_str());
    archive_entry_set_perm(e, 0644);
    switch (item.type) {
      case ArchiveEntry::Type::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveEntry::Type::Folder:
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        break;
      case ArchiveEntry::Type::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, item.target.c_str());
        break;
      case ArchiveEntry::Type::Hardlink:
        // A hard link is written as a regular entry naming its target; its size stays unset and
        // the data step below writes only for File.
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, item.target.c_str());
        break;
      case ArchiveEntry::Type::CharDevice:
        archive_entry_set_filetype(e, AE_IFCHR);
        archive_entry_set_rdev(e, makedev(1, 3));
        break;
      case ArchiveEntry::Type::Fifo:
        archive_entry_set_filetype(e, AE_IFIFO);
        break;
    }
    archive_write_header(a, e);
    // An empty file needs only its header, so no data call is made.
    if (item.type == ArchiveEntry::Type::File && !item.content.empty())
      archive_write_data(a, item.content.data(), item.content.size());
  }
  // Closing finishes the compressed stream before the deleter frees the writer.
  archive_write_close(a);
}

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    // Unsigned arithmetic wraps modulo 2^32, and each byte takes the top eight bits of the new
    // state; for seed 1 the state becomes 1015568748 and the first byte is 60.
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

std::vector<ArchiveEntry> tiny_moonshine_entries(const std::string& folder) {
  using Type = ArchiveEntry::Type;
  // Weights do not compress much, so each file stays smaller than the archive, as in a real one.
  return {
      {folder, "", Type::Folder, ""},
      {folder + "/preprocess.onnx", noise(3000, 1), Type::File, ""},
      {folder + "/encode.int8.onnx", noise(5000, 2), Type::File, ""},
      {folder + "/uncached_decode.int8.onnx", noise(4000, 3), Type::File, ""},
      {folder + "/cached_decode.int8.onnx", noise(4000, 4), Type::File, ""},
      {folder + "/tokens.txt", "<s> 1\n</s> 2\nhello 3\n", Type::File, ""},
      {folder + "/README.md", "a tiny model\n", Type::File, ""},
      {folder + "/test_wavs", "", Type::Folder, ""},
      {folder + "/test_wavs/0.wav", "RIFF", Type::File, ""},
  };
}

}  // namespace thumbdeck::testing
