// The speech models the app offers to download: one row per model, read from a JSON file that
// is compiled into the app (`model_catalogue.json`) and that tests may replace with a file of
// their own (THUMBDECK_MODEL_CATALOGUE, or the dev host's --model-catalogue).
//
// A row names the publisher's archive (URL, approximate size, the folder at its top) and how a
// download of it is verified: a pinned SHA-256 digest (then `archiveBytes` is exact), or the
// publisher's release listing (`listingUrl`, `assetName`), whose entry for the asset gives its
// digest ("sha256:…") and exact size. A row without either is refused: nothing is installed
// unverified. `files` are the archive's expected files with their roles for the recognizer
// (model_manifest.h); nothing else of the archive is ever extracted.
//
// Catalogue format (version 1):
//   {"version": 1, "hosts": ["github.com", ...],
//    "models": [{"id", "name", "language", "kind": "moonshine" | "transducer", "default": bool,
//                "url", "sha256"? | ("listingUrl", "assetName"), "archiveBytes", "unpackedBytes",
//                "folder", "license", "licenseUrl", "accuracy", "note",
//                "files": [{"role", "name"}, ...]}, ...]}
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "speech_models/model_manifest.h"

namespace thumbdeck::speech_models {

// The environment variable naming a catalogue file that replaces the compiled-in one.
inline constexpr const char* kCatalogueVariable = "THUMBDECK_MODEL_CATALOGUE";
// A catalogue lists a handful of models; anything larger is not one.
inline constexpr std::uint64_t kMaxCatalogueBytes = 256 * 1024;

struct ExpectedFile {
  std::string role;
  std::string name;  // a plain file name, under the archive's top folder
};

struct CatalogueModel {
  std::string id;  // a plain file name: the model's folder under models/
  std::string name;
  std::string language;
  ModelKind kind = ModelKind::Moonshine;
  bool is_default = false;
  std::string url;
  std::optional<std::string> sha256;  // lower-case hex, when the publisher states it
  std::string listing_url;            // when it does not: the release listing and the asset
  std::string asset_name;
  std::uint64_t archive_bytes = 0;   // exact with a pinned digest, otherwise approximate
  std::uint64_t unpacked_bytes = 0;  // the expected files together, approximately
  std::string folder;                // the archive's top folder
  std::string license;
  std::string license_url;
  std::string accuracy;
  std::string note;
  std::vector<ExpectedFile> files;
};

struct Catalogue {
  std::vector<CatalogueModel> models;
  // Hosts a download may reach over https (the first address and every redirect).
  std::vector<std::string> hosts;
  // True for a catalogue that replaced the compiled-in one (tests): it may also name loopback
  // servers (127.0.0.1, ::1, localhost), over http or https.
  bool allows_loopback = false;

  const CatalogueModel* find(std::string_view id) const;
  const CatalogueModel& default_model() const;
};

// Parses and checks a catalogue: every row complete, ids unique plain names, exactly one
// default, each kind's roles present once with plain file names, a digest or a listing.
Result<Catalogue> parse_catalogue(std::string_view text, bool allows_loopback);

// The catalogue compiled into the app.
std::string_view builtin_catalogue_text();

// The catalogue in effect: the file `override_path` names (a regular file of this user, at most
// kMaxCatalogueBytes), or the compiled-in one when it names none.
Result<Catalogue> load_catalogue(const std::optional<std::filesystem::path>& override_path);

// The override from the environment (kCatalogueVariable), when set and not empty.
std::optional<std::filesystem::path> catalogue_override_from_environment();

}  // namespace thumbdeck::speech_models
