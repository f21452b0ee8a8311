/*
 * Unpacks a bzip2 tar with libarchive one entry at a time, checking each header before any data is
 * written. relative_path normalizes each name and rejects absolute paths and ".." steps. A link or
 * a non-regular entry refuses the whole archive, and only names in the wanted set are copied, by
 * copy_entry, into newly created files. Unwanted regular files are skipped, a duplicate or
 * oversize entry is refused, and a final pass checks that every expected file turned up.
 */
#include "speech_models/archive_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "platform/posix/file_descriptor.h"

namespace thumbdeck::speech_models {
namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

Error refused(const std::string& why) {
  return make_error("The model archive was refused: " + why + ". Nothing was installed.");
}

std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unreadable archive";
}

// The entry's path relative to the archive's root ("./" steps dropped), or the reason it is
// refused: absolute, or with a ".." step.
Result<std::string> relative_path(const char* raw) {
  // Refusing a null or empty name here also keeps path.front() below well defined.
  if (raw == nullptr || raw[0] == '\0') return refused("an entry has no name");
  std::string path(raw);
  if (path.front() == '/') return refused("it holds an absolute path (" + path + ")");
  std::string kept;
  std::size_t begin = 0;
  // begin may reach size, so a trailing slash yields a final empty step, and empty and "." steps
  // are dropped. Example: "./model//a.onnx" splits into ".", "model", "" and "a.onnx", and the
  // function returns "model/a.onnx".
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    const std::string step = path.substr(begin, end - begin);
    if (step == "..") return refused("it holds a path that leaves its folder (" + path + ")");
    if (!step.empty() && step != ".") kept += (kept.empty() ? "" : "/") + step;
    begin = end + 1;
  }
  return kept;
}

Status copy_entry(archive* a, const std::filesystem::path& target, std::uint64_t max_bytes,
                  const std::string& name) {
  // O_EXCL together with O_NOFOLLOW makes the open fail if anything already exists at the target,
  // a link included, so an existing entry is never overwritten or followed.
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    return make_error("Could not write " + target.string() + ": " +
                      std::error_code(errno, std::generic_category()).message());
  }
  std::uint64_t written = 0;
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = archive_read_data_block(a, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return refused(name + " cannot be read: " + archive_error(a));
    // Each block must start exactly where the previous one ended. A sparse entry, whose offsets
    // jump past the bytes written so far, would leave holes, so it is refused.
    if (offset < 0 || static_cast<std::uint64_t>(offset) != written)
      return refused(name + " is stored with holes");
    // The cap is checked per block against the running total, so an entry whose header omits or
    // understates its size still cannot write more than max_bytes.
    if (written + size > max_bytes) return refused(name + " is larger than the archive itself");
    const char* bytes = static_cast<const char*>(block);
    std::size_t left = size;
    // write may accept fewer bytes than asked. The loop resumes past what was written and retries
    // after EINTR.
    while (left > 0) {
      const ssize_t wrote = ::write(fd.get(), bytes, left);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) {
        return make_error("Could not write " + target.string() + ": " +
                          std::error_code(errno, std::generic_category()).message());
      }
      bytes += wrote;
      left -= static_cast<std::size_t>(wrote);
    }
    written += size;
  }
  // fsync runs before success is reported, so the file's bytes are on disk by the time the caller
  // sees success.
  if (::fsync(fd.get()) != 0) {
    return make_error("Could not write " + target.string() + ": " +
                      std::error_code(errno, std::generic_category()).message());
  }
  return {};
}

}  // namespace

Status extract_expected_files(const std::filesystem::path& archive_path, std::string_view folder,
                              const std::vector<ExpectedFile>& files,
                              const std::filesystem::path& destination,
                              std::uint64_t max_file_bytes) {
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  if (!reader) return make_error("Could not open the model archive (libarchive)");
  archive* a = reader.get();
  // Only the bzip2 filter and the tar format are enabled, so an archive in another compression or
  // format fails to read.
  archive_read_support_filter_bzip2(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_filename(a, archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
    return refused("it cannot be read: " + archive_error(a));

  std::set<std::string> wanted;
  // Wanted paths are compared with the normalized entry names, so an archive entry "./folder/x"
  // still matches "folder/x".
  for (const ExpectedFile& file : files) wanted.insert(std::string(folder) + "/" + file.name);
  std::set<std::string> found;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return refused("it cannot be read: " + archive_error(a));
    // The name is checked before the link and type checks, so a bad name refuses the archive even
    // for an entry that would otherwise have been skipped.
    TD_TRY_ASSIGN(const std::string path, relative_path(archive_entry_pathname(entry)));
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr)
      return refused("it holds a link (" + path + ")");
    const mode_t type = archive_entry_filetype(entry);
    // Folders create nothing: each expected file is written flat into destination under its bare
    // name.
    if (type == AE_IFDIR) continue;
    if (type != AE_IFREG) return refused("it holds something that is not a file (" + path + ")");
    // Unwanted regular files are skipped without their data being read. Only names in wanted reach
    // copy_entry.
    if (wanted.count(path) == 0) {
      archive_read_data_skip(a);
      continue;
    }
    if (!found.insert(path).second) return refused("it holds " + path + " twice");
    // A size in the header, when set, rejects an oversize file before its target is created.
    // copy_entry still enforces the cap while copying.
    if (archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > max_file_bytes)
      return refused(path + " is larger than the archive itself");
    // path is one of the wanted names, so it begins with folder plus a slash, and what remains is
    // the catalogue's file name.
    const std::string name = path.substr(folder.size() + 1);
    TD_TRY(copy_entry(a, destination / name, max_file_bytes, path));
  }
  // This runs only after the archive's end, so a missing file is reported only after every present
  // one has been written.
  for (const ExpectedFile& file : files) {
    if (found.count(std::string(folder) + "/" + file.name) == 0)
      return refused("it lacks " + std::string(folder) + "/" + file.name);
  }
  return {};
}

}  // namespace thumbdeck::speech_models
