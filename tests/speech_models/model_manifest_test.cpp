/*
 * Checks that a model folder's manifest reads back as written and that `verify_model` refuses each
 * kind of damage with a message that names it. `make_model` fills a temporary folder with one file
 * per transducer role and writes the manifest from those files as they stand on disk. Each test
 * then alters the folder and runs `verify_model`. Failures are matched by a fragment of the
 * expected error text.
 */
#include "speech_models/model_manifest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "support/temp_dir.h"

namespace thumbdeck::speech_models {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
  // Binary mode with truncation, so the file holds exactly `bytes` and a shorter write really
  // shrinks it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A transducer folder with its manifest written from the files as they are.
ModelManifest make_model(const fs::path& dir) {
  ModelManifest manifest{"tiny-transducer", ModelKind::Transducer, {}};
  // Each role's file holds the role's own name, so every file differs in content and in checksum.
  for (const std::string_view role : roles_of(ModelKind::Transducer)) {
    const std::string name = std::string(role) + ".onnx";
    write(dir / name, "bytes of the " + std::string(role));
    // Called after the write, so the recorded figures describe the bytes now on disk.
    Result<ModelFile> file = describe_file(dir, std::string(role), name);
    EXPECT_TRUE(file) << file.error();
    manifest.files.push_back(*file);
  }
  EXPECT_TRUE(write_manifest(dir, manifest));
  return manifest;
}

TEST(ModelManifest, AWrittenModelVerifiesAndReadsBackTheSame) {
  testing::TempDir tmp;
  const ModelManifest written = make_model(tmp.path());
  Result<ModelManifest> read = verify_model(tmp.path());
  ASSERT_TRUE(read) << read.error();
  // Comparing the serialised text checks every field at once, the order of the files included.
  EXPECT_EQ(manifest_text(*read), manifest_text(written));
  EXPECT_EQ(read->file_for("joiner")->name, "joiner.onnx");
  EXPECT_EQ(sha256_of_file(tmp.path() / "tokens.onnx").value(), read->file_for("tokens")->sha256);
}

TEST(ModelManifest, DamageIsFoundAndNamed) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"missing file", [](const fs::path& d) { fs::remove(d / "decoder.onnx"); },
       "decoder.onnx is missing"},
      {"truncated", [](const fs::path& d) { fs::resize_file(d / "encoder.onnx", 3); },
       "encoder.onnx is 3 bytes instead of"},
      {"same size, other bytes, new time",
       [](const fs::path& d) {
         // Same length as the original content but one letter differs, so only the checksum can
         // tell the files apart.
         write(d / "joiner.onnx", "bytes of the joineR");
         // For `utimensat`, times[0] sets the access time (here "now") and times[1] sets the
         // modification time (here 12345 s). The file's time therefore no longer matches the
         // manifest, and the changed bytes must still be caught.
         const struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
         ::utimensat(AT_FDCWD, (d / "joiner.onnx").c_str(), times, 0);
       },
       "joiner.onnx does not match its checksum"},
      {"a link in place of a file",
       [](const fs::path& d) {
         // The link points at the original bytes, so size and checksum would still match; only the
         // file type can fail.
         fs::rename(d / "tokens.onnx", d / "elsewhere");
         fs::create_symlink(d / "elsewhere", d / "tokens.onnx");
       },
       "tokens.onnx is not a regular file"},
      {"no manifest", [](const fs::path& d) { fs::remove(d / kManifestName); }, "has no manifest"},
      {"manifest not JSON", [](const fs::path& d) { write(d / kManifestName, "{"); },
       "is not valid"},
      {"a name leaving the folder",
       [](const fs::path& d) {
         // A well-formed manifest whose only fault is the "../" in the name, so the name check is
         // what must refuse it.
         write(d / kManifestName, R"({"version":1,"id":"x","kind":"transducer","files":[)"
                                  R"({"role":"encoder","name":"../e","size":1,"sha256":")" +
                                      std::string(64, 'a') + R"(","mtimeNs":1}]})");
       },
       "leaves the model folder"},
      {"a role missing",
       [](const fs::path& d) {
         // A moonshine model with an empty file list; the error is expected to name the
         // preprocessor role.
         write(d / kManifestName, R"({"version":1,"id":"x","kind":"moonshine","files":[]})");
       },
       "the role preprocessor needs exactly one file"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so the damage from one case never carries into the next.
    testing::TempDir tmp;
    make_model(tmp.path());
    c.damage(tmp.path());
    Result<ModelManifest> read = verify_model(tmp.path());
    ASSERT_FALSE(read) << c.what;
    EXPECT_NE(read.error().find(c.expected), std::string::npos) << c.what << ": " << read.error();
  }
}

TEST(ModelManifest, ATouchedButUnchangedFileStillVerifies) {
  testing::TempDir tmp;
  make_model(tmp.path());
  const struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
  // Only the modification time changes, as in the checksum case above, but the bytes are intact.
  // The model must still verify.
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp.path() / "encoder.onnx").c_str(), times, 0), 0);
  EXPECT_TRUE(verify_model(tmp.path()));
}

}  // namespace
}  // namespace thumbdeck::speech_models
