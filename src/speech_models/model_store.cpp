/*
 * Downloads, checks and installs catalogue speech models into one folder per model under
 * models_dir, and reports each model's state as a JSON record. download queues an id and starts a
 * single worker thread on first use. run_worker takes one id at a time, marks it in current_ so
 * cancel and remove can reach it through cancel_current_, and calls install. install gets the
 * expected size and digest, checks free space, fills the ".part" file, hashes it, unpacks into a
 * hidden folder, writes the manifest and renames it into place. mutex_ guards the shared queue_,
 * current_, progress_ and stopping_; work_ wakes the worker, and idle_ is signalled after each
 * job.
 */
#include "speech_models/model_store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <system_error>

#include "formats/json_input.h"
#include "platform/posix/file_descriptor.h"
#include "speech_models/archive_install.h"
#include "speech_models/http_transfer.h"

namespace thumbdeck::speech_models {
namespace {

// Attached to a checksum mismatch in install, so a caller can tell that failure apart from other
// errors.
constexpr std::string_view kChecksumCode = "checksum-mismatch";
constexpr std::uint64_t kMiB = 1024 * 1024;

namespace fs = std::filesystem;

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

// Rounds up to whole mebibytes: 1 byte shows as "1 MB", 1048577 bytes as "2 MB", and zero as "0
// MB".
std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + kMiB - 1) / kMiB) + " MB";
}

// The partial download sits beside the model folders, for example models/<id>.part. download and
// record_of read its size as the bytes already fetched.
fs::path part_file(const fs::path& models, const std::string& id) {
  return models / (id + ".part");
}

// Uses lstat, so a link or a folder counts as no file. Callers turn nullopt into zero bytes.
std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Uses lstat, so a symbolic link to a folder is not a folder here, and move_into_place never
// renames through a link.
bool is_directory_here(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder holds this model: its manifest verifies and names this id and kind.
Result<ModelManifest> verify_installed(const fs::path& dir, const CatalogueModel& model) {
  // verify_model checks only the files. The id and kind comparison catches an intact folder that
  // belongs to another catalogue entry.
  TD_TRY_ASSIGN(ModelManifest manifest, verify_model(dir));
  if (manifest.id != model.id || manifest.kind != model.kind) {
    return make_error("The speech model folder " + dir.string() + " holds another model (" +
                      manifest.id + "). Download it again.");
  }
  return manifest;
}

struct Verification {
  std::uint64_t size = 0;
  std::string sha256;
};

// The digest and exact size of the archive: pinned in the catalogue, or the publisher's release
// listing's entry for it ({"assets": [{"name", "size", "digest": "sha256:…"}]} or the bare list).
Result<Verification> verification_for(const CatalogueModel& model, const DownloadPolicy& policy,
                                      const TransferControl& control) {
  // A digest pinned in the catalogue skips the network, and archive_bytes is then taken as the
  // exact archive size.
  if (model.sha256) return Verification{model.archive_bytes, *model.sha256};
  TD_TRY_ASSIGN(const std::string text,
                fetch_text(policy, model.listing_url, kMaxListingBytes, control));
  const auto unusable = [&](const std::string& why) {
    return make_error("The publisher's release listing " + why + " for " + model.asset_name +
                      "; the model was not installed unverified.");
  };
  Result<Json> listing = parse_outside_json(text);
  if (!listing) return unusable("could not be read (" + listing.error() + ")");
  const Json* assets = &*listing;
  // Accepts an object with an "assets" member or a bare array. An object without "assets" fails
  // the is_array check below.
  if (listing->is_object() && listing->contains("assets")) assets = &(*listing)["assets"];
  if (!assets->is_array()) return unusable("lists no files");
  for (const Json& asset : *assets) {
    // Only the first entry with a matching name is used. If it is malformed the function returns
    // an error rather than trying a later duplicate.
    if (!asset.is_object() || asset.value("name", Json()) != model.asset_name) continue;
    const Json digest = asset.value("digest", Json());
    const Json size = asset.value("size", Json());
    constexpr std::string_view kPrefix = "sha256:";
    if (!digest.is_string() || digest.get<std::string>().rfind(kPrefix, 0) != 0)
      return unusable("gives no SHA-256 checksum");
    std::string hex = digest.get<std::string>().substr(kPrefix.size());
    // Lower-casing lets a published upper-case digest compare equal to sha256_of_file's lower-case
    // output.
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool is_hex = hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](char c) {
                          return std::isxdigit(static_cast<unsigned char>(c));
                        });
    if (!is_hex) return unusable("gives a malformed checksum");
    // Zero, negative or fractional sizes are refused, because download_to_part is given this as
    // the exact byte count.
    if (!size.is_number_unsigned() || size.get<std::uint64_t>() == 0)
      return unusable("gives no size");
    return Verification{size.get<std::uint64_t>(), hex};
  }
  return unusable("has no entry");
}

// A fresh folder for the extraction inside `models`, so the rename into place stays on one file
// system.
Result<fs::path> make_temporary_folder(const fs::path& models, const std::string& id) {
  // mkdtemp replaces XXXXXX in place, so pattern ends up holding the created name, such as
  // models/.base.tmpAb12Cd for id "base". The leading dot and the id let remove_leftovers find the
  // folder later.
  std::string pattern = (models / ("." + id + ".tmpXXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return make_error("Could not make a folder in " + models.string() + ": " + errno_text());
  return fs::path(pattern);
}

// Leftovers of an extraction that did not finish (the app ended during it).
void remove_leftovers(const fs::path& models, const std::string& id) {
  std::error_code ec;
  // Matches both ".<id>.tmp…" staging folders and ".<id>.old". Errors from listing or removing are
  // ignored.
  const std::string prefix = "." + id + ".";
  for (const fs::directory_entry& entry : fs::directory_iterator(models, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) fs::remove_all(entry.path(), ec);
  }
}

// fsync on the folder itself makes the renames in it durable. If the folder cannot be opened, the
// sync is skipped silently.
void sync_folder(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

// Puts the finished folder at `final_dir`, replacing a damaged one there.
Status move_into_place(const fs::path& models, const fs::path& staged, const fs::path& final_dir,
                       const std::string& id) {
  std::error_code ec;
  // rename cannot replace a non-empty folder, so an existing model folder is moved aside to
  // ".<id>.old". It is deleted only after the new folder is in place.
  const fs::path old = models / ("." + id + ".old");
  fs::remove_all(old, ec);
  if (is_directory_here(final_dir) && ::rename(final_dir.c_str(), old.c_str()) != 0)
    return make_error("Could not replace " + final_dir.string() + ": " + errno_text());
  // A plain file or a link at final_dir is deleted rather than moved aside.
  if (fs::exists(fs::symlink_status(final_dir))) fs::remove(final_dir, ec);
  if (::rename(staged.c_str(), final_dir.c_str()) != 0)
    return make_error("Could not move the model into " + final_dir.string() + ": " + errno_text());
  fs::remove_all(old, ec);
  sync_folder(models);
  return {};
}

}  // namespace

std::string_view state_name(ModelState state) {
  switch (state) {
    case ModelState::NotInstalled:
      return "not-installed";
    case ModelState::Downloading:
      return "downloading";
    case ModelState::Ready:
      return "ready";
    case ModelState::Damaged:
      return "damaged";
  }
  // Reached only for a value outside the four enumerators.
  return "not-installed";
}

Result<std::uint64_t> free_bytes_at(const fs::path& dir) {
  struct statvfs info {};
  if (::statvfs(dir.c_str(), &info) != 0)
    return make_error("Could not read the free space at " + dir.string() + ": " + errno_text());
  // f_bavail counts the blocks free to unprivileged users, multiplied by the fragment size to give
  // bytes.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

ModelStore::ModelStore(ModelStoreSetup setup) : setup_(std::move(setup)) {
  // A free-space function passed in setup replaces statvfs; otherwise free_bytes_at is used.
  if (!setup_.free_bytes) setup_.free_bytes = free_bytes_at;
}

ModelStore::~ModelStore() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Under the lock, the queue is dropped and any running transfer is asked to stop. After the
    // worker is woken, join then waits only for the transfer to wind down.
    stopping_ = true;
    queue_.clear();
    cancel_current_ = true;
  }
  work_.notify_all();
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

Result<const CatalogueModel*> ModelStore::model_for(const std::string& id) const {
  const CatalogueModel* model = setup_.catalogue.find(id);
  if (model == nullptr) return make_error("Unknown speech model: " + id);
  return model;
}

std::string ModelStore::selected_id() const {
  const std::optional<std::string> stored =
      setup_.read_selection ? setup_.read_selection() : std::nullopt;
  // A stored selection that is no longer in the catalogue falls back to the catalogue's default
  // model.
  if (stored && setup_.catalogue.find(*stored) != nullptr) return *stored;
  return setup_.catalogue.default_model().id;
}

Json ModelStore::record_of(const CatalogueModel& model) {
  Progress progress;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = progress_.find(model.id);
    if (found != progress_.end()) progress = found->second;
  }
  // Until install records the listing's size, the catalogue's archive_bytes is used as the total.
  const std::uint64_t total = progress.total.value_or(model.archive_bytes);
  ModelState state = ModelState::NotInstalled;
  std::uint64_t done = 0;
  std::optional<std::string> error = progress.error;
  const fs::path dir = setup_.models_dir / model.id;
  // A running download takes precedence over disk state. Any existing path, even a link or a file,
  // is verified, and a failure shows as Damaged with its message. Without a folder, the part
  // file's size gives the progress.
  if (progress.downloading) {
    state = ModelState::Downloading;
    done = progress.done;
  } else if (fs::exists(fs::symlink_status(dir))) {
    // Runs without the lock and may hash files, so list can take a while when a file's size or
    // modification time has changed.
    Result<ModelManifest> verified = verify_installed(dir, model);
    state = verified ? ModelState::Ready : ModelState::Damaged;
    done = verified ? total : 0;
    if (!verified) error = verified.error();
  } else {
    done = regular_file_size(part_file(setup_.models_dir, model.id)).value_or(0);
  }
  Json record = Json::object();
  record["id"] = model.id;
  record["name"] = model.name;
  record["language"] = model.language;
  record["sizeBytes"] = total;
  record["license"] = model.license;
  record["licenseUrl"] = model.license_url;
  record["url"] = model.url;
  record["accuracy"] = model.accuracy;
  record["note"] = model.note;
  record["isDefault"] = model.is_default;
  record["selected"] = model.id == selected_id();
  record["state"] = std::string(state_name(state));
  // Clamped, so a 120 MB part file against a 100 MB total shows 100 MB.
  record["downloadedBytes"] = std::min(done, total);
  record["totalBytes"] = total;
  record["error"] = error ? Json(*error) : Json(nullptr);
  return record;
}

void ModelStore::report(const CatalogueModel& model) {
  if (setup_.changed) setup_.changed(record_of(model));
}

void ModelStore::report_progress(const CatalogueModel& model, std::uint64_t done,
                                 std::uint64_t total) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Progress& progress = progress_[model.id];
    progress.done = done;
    progress.total = total;
    // Always stores the numbers, but reports only once progress_interval has passed since the last
    // report. The final call, where done reaches total, always reports.
    if (now - progress.last_report < setup_.progress_interval && done < total) return;
    progress.last_report = now;
  }
  report(model);
}

Json ModelStore::list() {
  Json records = Json::array();
  for (const CatalogueModel& model : setup_.catalogue.models) records.push_back(record_of(model));
  return records;
}

Status ModelStore::download(const std::string& id) {
  TD_TRY_ASSIGN(const CatalogueModel* model, model_for(id));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return make_error("The app is closing");
    Progress& progress = progress_[id];
    // A repeated request for a queued or running id does nothing, as does a request for a model
    // that already verifies. That verification runs under the lock.
    if (progress.downloading) return {};
    if (verify_installed(setup_.models_dir / id, *model)) return {};
    progress.downloading = true;
    progress.error.reset();
    // Shows the existing part file's size immediately instead of starting from zero.
    progress.done = regular_file_size(part_file(setup_.models_dir, id)).value_or(0);
    progress.last_report = {};
    queue_.push_back(id);
    // The worker starts on the first download and then lives until the destructor stops it.
    if (!worker_.joinable()) {
      worker_ = std::jthread([this](std::stop_token stop) { run_worker(std::move(stop)); });
    }
  }
  work_.notify_all();
  report(*model);
  return {};
}

Status ModelStore::cancel(const std::string& id) {
  TD_TRY_ASSIGN(const CatalogueModel* model, model_for(id));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ == id) {
      cancel_current_ = true;  // the worker reports the state once the transfer has stopped
      return {};
    }
    const auto queued = std::find(queue_.begin(), queue_.end(), id);
    if (queued == queue_.end()) return {};
    queue_.erase(queued);
    // A queued download that has not started simply drops out; its part file stays on disk.
    progress_[id].downloading = false;
  }
  report(*model);
  return {};
}

Status ModelStore::remove(const std::string& id) {
  TD_TRY_ASSIGN(const CatalogueModel* model, model_for(id));
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto queued = std::find(queue_.begin(), queue_.end(), id);
    if (queued != queue_.end()) queue_.erase(queued);
    if (current_ == id) {
      cancel_current_ = true;
      // The wait releases the lock until run_worker clears current_, so the folder is not deleted
      // under a running install.
      idle_.wait(lock, [&] { return current_ != id; });
    }
    // Resets progress, including any stored error, so the record shows NotInstalled.
    progress_[id] = Progress{};
  }
  std::error_code ec;
  fs::remove_all(setup_.models_dir / id, ec);
  if (ec)
    return make_error("Could not remove the speech model " + model->name + ": " + ec.message());
  fs::remove(part_file(setup_.models_dir, id), ec);
  if (ec) return make_error("Could not remove the speech model's download: " + ec.message());
  // Also clears staging and ".old" folders left by an interrupted install.
  remove_leftovers(setup_.models_dir, id);
  report(*model);
  // The selection itself stays on the removed id; the callback tells the listener that the
  // selected model is gone.
  if (id == selected_id() && setup_.selected_model_changed) setup_.selected_model_changed();
  return {};
}

Status ModelStore::select(const std::string& id) {
  TD_TRY_ASSIGN(const CatalogueModel* model, model_for(id));
  const std::string previous = selected_id();
  // The selection is written even when unchanged. A failed write returns before anything is
  // reported.
  if (setup_.write_selection) TD_TRY(setup_.write_selection(id));
  if (previous == id) return {};
  if (const CatalogueModel* old = setup_.catalogue.find(previous)) report(*old);
  report(*model);
  if (setup_.selected_model_changed) setup_.selected_model_changed();
  return {};
}

std::optional<fs::path> ModelStore::ready_selected_model() {
  const CatalogueModel* model = setup_.catalogue.find(selected_id());
  if (model == nullptr) return std::nullopt;
  const fs::path dir = setup_.models_dir / model->id;
  // Verifies on every call, so a folder damaged since installation yields nullopt.
  if (!verify_installed(dir, *model)) return std::nullopt;
  return dir;
}

bool ModelStore::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns false if the limit passes while work is still queued or running.
  return idle_.wait_for(lock, limit, [&] { return queue_.empty() && current_.empty(); });
}

void ModelStore::run_worker(std::stop_token stop) {
  for (;;) {
    std::string id;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || stop.stop_requested() || !queue_.empty(); });
      // Stopping takes precedence over any queued ids.
      if (stopping_ || stop.stop_requested()) return;
      id = queue_.front();
      queue_.pop_front();
      current_ = id;
      cancel_current_ = false;
    }
    // An id that is no longer in the catalogue is dropped without a report.
    if (const CatalogueModel* model = setup_.catalogue.find(id)) run_download(*model);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current_.clear();
    }
    // Wakes remove and wait_until_idle, which wait on current_ and the queue.
    idle_.notify_all();
  }
}

void ModelStore::run_download(const CatalogueModel& model) {
  Result<Outcome> outcome = install(model);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Progress& progress = progress_[model.id];
    progress.downloading = false;
    // A cancellation is not an error: progress.error stays empty, and the record falls back to
    // what is on disk.
    if (!outcome) progress.error = outcome.error();
  }
  if (!outcome) {
    std::cerr << "🎤 Speech model " << model.id << " not installed: " << outcome.error()
              << std::endl;
  } else if (*outcome == Outcome::Installed) {
    std::cout << "🎤 Speech model " << model.id << " installed" << std::endl;
  }
  report(model);
  // Only a fresh install of the currently selected model triggers selected_model_changed.
  if (outcome && *outcome == Outcome::Installed && model.id == selected_id() &&
      setup_.selected_model_changed) {
    setup_.selected_model_changed();
  }
}

Result<ModelStore::Outcome> ModelStore::install(const CatalogueModel& model) {
  const fs::path& models = setup_.models_dir;
  std::error_code ec;
  fs::create_directories(models, ec);
  if (ec)
    return make_error("Could not make the models folder " + models.string() + ": " + ec.message());
  // Clears staging folders left by an earlier run before a new one is made.
  remove_leftovers(models, model.id);

  const DownloadPolicy policy{setup_.catalogue.hosts, setup_.catalogue.allows_loopback};
  TransferControl control;
  control.cancel = &cancel_current_;
  control.attempts = setup_.attempts;
  control.retry_pause = setup_.retry_pause;
  control.progress = [&](std::uint64_t done, std::uint64_t total) {
    report_progress(model, done, total);
  };

  Result<Verification> verification = verification_for(model, policy, control);
  // Checked before the error, so a cancel during the listing fetch ends as Cancelled rather than
  // as a failure.
  if (cancelled()) return Outcome::Cancelled;
  if (!verification) return verification.failure();
  const fs::path part = part_file(models, model.id);
  const std::uint64_t have = regular_file_size(part).value_or(0);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_[model.id].total = verification->size;
  }
  report(model);

  // The rest of the archive, the unpacked files, and a margin for the file system's own needs.
  const std::uint64_t rest = verification->size > have ? verification->size - have : 0;
  // The margin is 64 MiB plus a tenth of archive and unpacked size. For example, a 100 MiB archive
  // with 30 MiB already fetched and 150 MiB unpacked gives rest 70, margin 64 + 25 = 89, and
  // needed 70 + 150 + 89 = 309 MiB.
  const std::uint64_t margin = 64 * kMiB + (verification->size + model.unpacked_bytes) / 10;
  const std::uint64_t needed = rest + model.unpacked_bytes + margin;
  TD_TRY_ASSIGN(const std::uint64_t free, setup_.free_bytes(models));
  if (free < needed) {
    return make_error("Not enough free space: " + model.name + " needs " + megabytes(needed) +
                      " in " + models.string() + ", and " + megabytes(free) + " are free.");
  }

  Result<DownloadEnd> transfer =
      download_to_part(policy, model.url, part, verification->size, control);
  if (!transfer) {
    // Only a wrong-size error discards the part file; after any other failure it is kept for the
    // next attempt.
    if (transfer.error_code() == kWrongSizeCode) fs::remove(part, ec);
    return transfer.failure();
  }
  if (*transfer == DownloadEnd::Cancelled) return Outcome::Cancelled;

  // Hashes the whole archive on disk, including bytes fetched in earlier runs.
  TD_TRY_ASSIGN(const std::string digest, sha256_of_file(part));
  if (digest != verification->sha256) {
    fs::remove(part, ec);
    return make_error("The download of " + model.name + " did not match its checksum (expected " +
                          verification->sha256 + ", got " + digest +
                          "); it was deleted. Download it again.",
                      std::string(kChecksumCode));
  }
  // A cancel during hashing still stops before extraction, and the checked part file is kept.
  if (cancelled()) return Outcome::Cancelled;

  TD_TRY_ASSIGN(const fs::path staged, make_temporary_folder(models, model.id));
  // Every failure from here on deletes the staging folder before returning the error.
  const auto abandon = [&](Error error) -> Result<Outcome> {
    fs::remove_all(staged, ec);
    return error;
  };
  Status extracted =
      extract_expected_files(part, model.folder, model.files, staged, verification->size);
  if (!extracted) {
    fs::remove(part, ec);  // verified, yet unusable: fetching it again would not help
    return abandon(std::move(extracted).failure());
  }
  ModelManifest manifest;
  manifest.id = model.id;
  manifest.kind = model.kind;
  // The manifest records the files as actually extracted. describe_file fails if one is missing,
  // is not a regular file, or belongs to another user.
  for (const ExpectedFile& file : model.files) {
    Result<ModelFile> described = describe_file(staged, file.role, file.name);
    if (!described) return abandon(std::move(described).failure());
    manifest.files.push_back(std::move(described).value());
  }
  if (Status written = write_manifest(staged, manifest); !written)
    return abandon(std::move(written).failure());
  // The manifest is written inside the staging folder before the rename, so the installed folder
  // never appears without one.
  if (Status placed = move_into_place(models, staged, models / model.id, model.id); !placed)
    return abandon(std::move(placed).failure());
  // The archive is deleted only after the model is in place; a failure removing it is ignored.
  fs::remove(part, ec);
  return Outcome::Installed;
}

}  // namespace thumbdeck::speech_models
