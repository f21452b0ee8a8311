// The app's speech models: each catalogue model's state, its downloads, and which one the user
// selected. A model lives in `<models>/<id>/` (its expected files and the manifest); while it
// downloads, the archive grows in `<models>/<id>.part` beside it, which outlives a cancel, a cut
// connection and a restart so the next download resumes from it.
//
// A download runs only when the user asks (`download`), on the store's own thread, one model
// at a time: the release listing's digest when the catalogue pins none, a free-space check
// (statvfs: the rest of the archive plus the unpacked files, with a margin), the transfer with
// HTTP ranges, the size and SHA-256 checks, the extraction of the expected files into a
// temporary folder inside `<models>`, the manifest, the rename into place, and the part file
// deleted. A failure leaves nothing installed and is shown with the model until the next try.
//
// States, as the page sees them: "not-installed" (downloadedBytes: what a part file holds),
// "downloading", "ready" (the folder passes `verify_model`), "damaged" (a folder that fails it;
// the error says why, and a download replaces it). Every state change, and during a download
// the progress at most every `progress_interval`, is reported through `changed` with the
// model's record.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/json.h"
#include "common/result.h"
#include "speech_models/model_catalogue.h"

namespace thumbdeck::speech_models {

inline constexpr const char* kSpeechModelChangedEvent = "speech-model:changed";
// The models folder inside the app's data folder.
inline constexpr const char* kModelsFolderName = "models";
// The release listing is read into memory; a bigger answer is not one.
inline constexpr std::size_t kMaxListingBytes = 32 * 1024 * 1024;

enum class ModelState { NotInstalled, Downloading, Ready, Damaged };
std::string_view state_name(ModelState state);

// Free bytes for an unprivileged user on the file system holding `dir`.
Result<std::uint64_t> free_bytes_at(const std::filesystem::path& dir);

struct ModelStoreSetup {
  Catalogue catalogue;
  std::filesystem::path models_dir;
  // The stored selection (a catalogue id), and storing a new one.
  std::function<std::optional<std::string>()> read_selection;
  std::function<Status(const std::string& id)> write_selection;
  // One model's record (the page's SpeechModel), on any thread.
  std::function<void(const Json& record)> changed;
  // The selected model became ready or was removed, or another model was selected: a running
  // speech helper holds the wrong one.
  std::function<void()> selected_model_changed;
  // Empty: free_bytes_at.
  std::function<Result<std::uint64_t>(const std::filesystem::path&)> free_bytes;
  std::chrono::milliseconds progress_interval{250};
  int attempts = 5;  // per download while the connection keeps failing
  std::chrono::milliseconds retry_pause{1000};
};

class ModelStore {
 public:
  explicit ModelStore(ModelStoreSetup setup);
  // Cancels a running download (its part file stays) and joins the thread.
  ~ModelStore();
  ModelStore(const ModelStore&) = delete;
  ModelStore& operator=(const ModelStore&) = delete;

  // Every catalogue model's record, in catalogue order.
  Json list();
  // Starts (or resumes) a download; nothing when the model is already downloading or ready.
  Status download(const std::string& id);
  // Stops a download; the part file stays for a later resume.
  Status cancel(const std::string& id);
  // Deletes the model's folder and part file (a running download is cancelled first).
  Status remove(const std::string& id);
  // Stores the choice; the helper's next start uses the model once it is ready.
  Status select(const std::string& id);

  // The selected model's folder when it is ready, for the speech helper's --model.
  std::optional<std::filesystem::path> ready_selected_model();
  std::string selected_id() const;
  // True once no download is queued or running (for tests and the exit).
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  struct Progress {
    bool downloading = false;
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;  // exact, once the listing or the pin says
    std::optional<std::string> error;
    std::chrono::steady_clock::time_point last_report{};
  };
  enum class Outcome { Installed, Cancelled };

  Result<const CatalogueModel*> model_for(const std::string& id) const;
  Json record_of(const CatalogueModel& model);
  void report(const CatalogueModel& model);
  void report_progress(const CatalogueModel& model, std::uint64_t done, std::uint64_t total);
  void run_worker(std::stop_token stop);
  void run_download(const CatalogueModel& model);
  Result<Outcome> install(const CatalogueModel& model);
  bool cancelled() const { return cancel_current_.load(); }

  ModelStoreSetup setup_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::map<std::string, Progress> progress_;
  std::deque<std::string> queue_;
  std::string current_;
  std::atomic<bool> cancel_current_{false};
  bool stopping_ = false;
  std::jthread worker_;  // started with the first download
};

// The app's model store, or why it has none (its catalogue could not be read): the commands
// answer with that reason.
struct ModelStoreHolder {
  std::unique_ptr<ModelStore> store;
  std::string unavailable;

  Result<ModelStore*> get() const {
    if (!store) return make_error("Speech models are unavailable: " + unavailable);
    return store.get();
  }
};

}  // namespace thumbdeck::speech_models
