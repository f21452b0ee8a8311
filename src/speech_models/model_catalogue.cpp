/*
 * Reads the JSON catalogue into a Catalogue and checks every row before anything can use it.
 * parse_catalogue checks the top level and then hands each row to read_row. read_row reads typed
 * fields through a RowReader that keeps only the first fault, then checks ids, kinds, digests and
 * file roles against the rules model_manifest also applies. load_catalogue takes either the
 * compiled-in text, which never allows loopback, or an override file, which does.
 */
#include "speech_models/model_catalogue.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "common/json.h"
#include "formats/json_input.h"
#include "platform/safe_file.h"
#include "speech_models/model_catalogue_data.h"

namespace thumbdeck::speech_models {
namespace {

// Only lower-case hex is accepted, so a 64-character digest written in capitals is refused.
bool is_hex_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The fields of one row, each checked for its type; the first fault is the error.
class RowReader {
 public:
  // Faults are prefixed with the row's 1-based position: index 0 is reported as "model 1".
  RowReader(const Json& row, std::size_t index)
      : row_(row), where_("model " + std::to_string(index + 1)) {}

  // After a fault each accessor returns an empty default instead of stopping. This lets read_row
  // read every field and check fault() just once.
  std::string text(const char* key) {
    const auto found = row_.find(key);
    if (found == row_.end() || !found->is_string() || found->get<std::string>().empty()) {
      fail(std::string("\"") + key + "\" must be a non-empty string");
      return {};
    }
    return found->get<std::string>();
  }
  // An absent key gives nullopt, but a present one must still be a non-empty string.
  std::optional<std::string> optional_text(const char* key) {
    const auto found = row_.find(key);
    if (found == row_.end()) return std::nullopt;
    return text(key);
  }
  // Zero and negative numbers fail; get is only called after is_number_unsigned has passed.
  std::uint64_t count(const char* key) {
    const auto found = row_.find(key);
    if (found == row_.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() == 0) {
      fail(std::string("\"") + key + "\" must be a positive whole number");
      return 0;
    }
    return found->get<std::uint64_t>();
  }
  // An absent key reads as false; a value that is not a boolean is a fault and also reads as
  // false.
  bool flag(const char* key) {
    const auto found = row_.find(key);
    if (found == row_.end()) return false;
    if (!found->is_boolean()) fail(std::string("\"") + key + "\" must be true or false");
    return found->is_boolean() && found->get<bool>();
  }
  const Json* array(const char* key) {
    const auto found = row_.find(key);
    if (found == row_.end() || !found->is_array()) {
      fail(std::string("\"") + key + "\" must be a list");
      return nullptr;
    }
    return &*found;
  }
  // Only the first fault is kept, so the message names the earliest field that went wrong.
  void fail(const std::string& why) {
    if (!fault_) fault_ = where_ + ": " + why;
  }
  const std::optional<std::string>& fault() const { return fault_; }

 private:
  const Json& row_;
  std::string where_;
  std::optional<std::string> fault_;
};

Result<CatalogueModel> read_row(const Json& row, std::size_t index) {
  if (!row.is_object())
    return make_error("model " + std::to_string(index + 1) + " is not an object");
  RowReader read(row, index);
  CatalogueModel model;
  model.id = read.text("id");
  model.name = read.text("name");
  model.language = read.text("language");
  const std::string kind = read.text("kind");
  model.is_default = read.flag("default");
  model.url = read.text("url");
  model.sha256 = read.optional_text("sha256");
  model.listing_url = read.optional_text("listingUrl").value_or("");
  model.asset_name = read.optional_text("assetName").value_or("");
  model.archive_bytes = read.count("archiveBytes");
  model.unpacked_bytes = read.count("unpackedBytes");
  model.folder = read.text("folder");
  model.license = read.text("license");
  model.license_url = read.text("licenseUrl");
  model.accuracy = read.text("accuracy");
  model.note = read.text("note");
  const Json* files = read.array("files");
  // The check comes here because files may be null, and the checks below rely on the fields read
  // above.
  if (read.fault()) return make_error(*read.fault());

  if (!is_plain_file_name(model.id)) read.fail("\"id\" must be a plain file name");
  if (!is_plain_file_name(model.folder)) read.fail("\"folder\" must be a plain file name");
  // parsed_kind is only dereferenced after the fault check below, which stops any row with an
  // unknown kind.
  const std::optional<ModelKind> parsed_kind = parse_kind(kind);
  if (!parsed_kind) read.fail("unknown kind \"" + kind + "\"");
  if (model.sha256 && !is_hex_digest(*model.sha256))
    read.fail("\"sha256\" must be 64 lower-case hex digits");
  // A row must give either a pinned digest or both listing fields.
  if (!model.sha256 && (model.listing_url.empty() || model.asset_name.empty()))
    read.fail("no \"sha256\", nor a \"listingUrl\" with an \"assetName\" to verify it by");
  if (read.fault()) return make_error(*read.fault());
  model.kind = *parsed_kind;

  // A malformed file entry returns at once instead of going through fail, because the checks after
  // this need every entry.
  for (const Json& file : *files) {
    if (!file.is_object() || !file.contains("role") || !file.contains("name") ||
        !file["role"].is_string() || !file["name"].is_string()) {
      return make_error("model " + std::to_string(index + 1) +
                        ": every file needs a \"role\" and a \"name\"");
    }
    model.files.push_back({file["role"].get<std::string>(), file["name"].get<std::string>()});
  }
  std::set<std::string> names;
  for (const ExpectedFile& file : model.files) {
    // The manifest's own name is refused, so no expected file can share a name with the manifest.
    // Names must also be distinct.
    if (!is_plain_file_name(file.name) || file.name == kManifestName ||
        !names.insert(file.name).second)
      read.fail("file \"" + file.name + "\" must be a distinct plain file name");
  }
  // Together with the size check below, this matches files to the kind's roles one to one. For
  // example, moonshine needs five files with each role once; a sixth file with another role passes
  // the counts but fails the size check.
  for (const std::string_view role : roles_of(model.kind)) {
    const auto with_role = std::count_if(model.files.begin(), model.files.end(),
                                         [&](const ExpectedFile& f) { return f.role == role; });
    if (with_role != 1)
      read.fail("needs exactly one file for the role \"" + std::string(role) + "\"");
  }
  if (model.files.size() != roles_of(model.kind).size())
    read.fail("lists a file without a role of its kind");
  if (read.fault()) return make_error(*read.fault());
  return model;
}

}  // namespace

const CatalogueModel* Catalogue::find(std::string_view id) const {
  for (const CatalogueModel& model : models) {
    if (model.id == id) return &model;
  }
  return nullptr;
}

// Falls back to the first model. parse_catalogue ensures exactly one default and a non-empty list,
// but models must not be empty for this call in any case.
const CatalogueModel& Catalogue::default_model() const {
  for (const CatalogueModel& model : models) {
    if (model.is_default) return model;
  }
  return models.front();
}

Result<Catalogue> parse_catalogue(std::string_view text, bool allows_loopback) {
  const auto invalid = [](const std::string& why) {
    return make_error("The speech model catalogue is not valid: " + why);
  };
  Result<Json> json = parse_outside_json(text);
  if (!json) return invalid(json.error());
  // value() with a null default makes a missing version compare unequal to 1.
  if (!json->is_object() || json->value("version", Json()) != 1) return invalid("unknown version");
  const auto hosts = json->find("hosts");
  const auto models = json->find("models");
  if (hosts == json->end() || !hosts->is_array()) return invalid("\"hosts\" must be a list");
  if (models == json->end() || !models->is_array() || models->empty())
    return invalid("\"models\" must be a non-empty list");

  Catalogue catalogue;
  catalogue.allows_loopback = allows_loopback;
  // Host names are stored exactly as written.
  for (const Json& host : *hosts) {
    if (!host.is_string() || host.get<std::string>().empty())
      return invalid("a host is not a name");
    catalogue.hosts.push_back(host.get<std::string>());
  }
  std::set<std::string> ids;
  std::size_t defaults = 0;
  for (std::size_t i = 0; i < models->size(); ++i) {
    Result<CatalogueModel> model = read_row((*models)[i], i);
    if (!model) return invalid(model.error());
    // find returns only the first match and the id names the model's folder, so a duplicate id is
    // refused.
    if (!ids.insert(model->id).second) return invalid("the id \"" + model->id + "\" appears twice");
    if (model->is_default) ++defaults;
    catalogue.models.push_back(std::move(model).value());
  }
  if (defaults != 1) return invalid("exactly one model must be the default");
  return catalogue;
}

std::string_view builtin_catalogue_text() { return kBuiltinCatalogue; }

Result<Catalogue> load_catalogue(const std::optional<std::filesystem::path>& override_path) {
  if (!override_path) return parse_catalogue(builtin_catalogue_text(), false);
  struct stat st {};
  // The size is checked before reading, so an oversized override is refused without loading it.
  // lstat does not follow links, and a link or a missing file falls through to inspect_file.
  if (::lstat(override_path->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > kMaxCatalogueBytes) {
    return make_error("The speech model catalogue " + override_path->string() + " is larger than " +
                      std::to_string(kMaxCatalogueBytes) + " bytes");
  }
  TD_TRY_ASSIGN(std::optional<std::string> text,
                inspect_file(*override_path, "speech model catalogue"));
  if (!text)
    return make_error("The speech model catalogue " + override_path->string() + " does not exist");
  // The size is checked again on the text that was read, since the file may have changed after
  // lstat.
  if (text->size() > kMaxCatalogueBytes) {
    return make_error("The speech model catalogue " + override_path->string() + " is larger than " +
                      std::to_string(kMaxCatalogueBytes) + " bytes");
  }
  return parse_catalogue(*text, true);
}

std::optional<std::filesystem::path> catalogue_override_from_environment() {
  const char* value = std::getenv(kCatalogueVariable);
  // An empty variable counts as unset.
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace thumbdeck::speech_models
