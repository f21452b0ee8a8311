// The app's speech model store against a loopback HTTP server: a test catalogue points at it,
// and a small real .tar.bz2 (a tiny model's files as plain bytes) is served, cut, redirected,
// refused or held there. The models folder is a temporary directory; the free-space figure
// comes through the store's seam.
#include "speech_models/model_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "loopback_http_server.h"
#include "speech_models/archive_install.h"
#include "speech_models/download_policy.h"
#include "speech_models/model_catalogue.h"
#include "support/temp_dir.h"
#include "test_archive.h"

namespace thumbdeck::speech_models {
namespace {

using testing::ArchiveEntry;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;
using testing::TempDir;

// The first catalogue row; `record()` reads index 0 and relies on this model coming first.
constexpr const char* kId = "tiny-moonshine";
constexpr const char* kFolder = "sherpa-onnx-tiny-moonshine";
// Upper bound for every wait on the store's background work and on the server's hold.
constexpr std::chrono::seconds kWait{20};

// The roles and file names the catalogue row asks the store to extract from the archive.
std::string moonshine_files_json() {
  return R"([{"role": "preprocessor", "name": "preprocess.onnx"},
             {"role": "encoder", "name": "encode.int8.onnx"},
             {"role": "uncachedDecoder", "name": "uncached_decode.int8.onnx"},
             {"role": "cachedDecoder", "name": "cached_decode.int8.onnx"},
             {"role": "tokens", "name": "tokens.txt"}])";
}

// One catalogue row; `verification` is either "sha256" or the listing's two keys.
std::string catalogue_row(const std::string& id, const std::string& url,
                          const std::string& verification, std::uint64_t archive_bytes,
                          bool is_default) {
  // `verification` is spliced in unquoted, so it must already be one or two complete JSON
  // key/value pairs. `unpackedBytes` is fixed at 20000 for every row.
  return R"({"id": ")" + id + R"(", "name": "Tiny )" + id + R"(", "language": "en",
             "kind": "moonshine", "default": )" +
         (is_default ? "true" : "false") + R"(, "url": ")" + url + R"(", )" + verification +
         R"(, "archiveBytes": )" + std::to_string(archive_bytes) + R"(,
             "unpackedBytes": 20000, "folder": ")" +
         kFolder + R"(", "license": "MIT",
             "licenseUrl": "https://example.org/LICENSE", "accuracy": "none to speak of",
             "note": "for tests", "files": )" +
         moonshine_files_json() + "}";
}

class ModelStoreTest : public ::testing::Test {
 public:
  ModelStoreTest() {
    // Builds the archive before anything else, so `archive` and `digest` exist before any test
    // calls `open()` with `pinned()`.
    testing::write_tar_bz2(dir.path() / "model.tar.bz2", testing::tiny_moonshine_entries(kFolder));
    archive = testing::read_bytes(dir.path() / "model.tar.bz2");
    digest = sha256_of_file(dir.path() / "model.tar.bz2").value();
    // `route` is what the server's handler calls. Tests replace it to cut, hold or redirect
    // answers, and they can still fall back to `serve()`.
    route = [this](const HttpRequest& request) { return serve(request); };
  }

  // The default routes: the archive and the release listing that gives its digest.
  HttpResponse serve(const HttpRequest& request) {
    // `file_answer` honours a "bytes=N-" Range, which the resume tests depend on.
    if (request.path == "/model.tar.bz2") return testing::file_answer(request, archive);
    if (request.path == "/listing") {
      HttpResponse response;
      // The listing names another asset first, with a null digest, so the store must pick its
      // asset by name. The size given equals the archive's real length.
      response.body = R"({"assets": [{"name": "other.tar.bz2", "size": 1, "digest": null},
                          {"name": "model.tar.bz2", "size": )" +
                      std::to_string(archive.size()) + R"(, "digest": "sha256:)" + digest +
                      R"("}]})";
      return response;
    }
    // Any other path gets a 404; this includes `/other.tar.bz2` for the second model.
    HttpResponse missing;
    missing.status = 404;
    return missing;
  }

  // The two verification forms `catalogue_row` accepts: a pinned digest, or a listing URL plus the
  // asset name to look up there.
  std::string pinned() const { return R"("sha256": ")" + digest + R"(")"; }
  std::string listed() const {
    return R"("listingUrl": ")" + server.url("/listing") + R"(", "assetName": "model.tar.bz2")";
  }

  // A store over a catalogue of this model (and a second one to select).
  void open(const std::string& verification, const std::string& path = "/model.tar.bz2",
            std::optional<std::uint64_t> archive_bytes = std::nullopt) {
    // The hosts list names only github.com while the URLs point at the loopback server. The
    // DownloadPolicy test shows such addresses are accepted only when loopback is allowed.
    const std::string text =
        R"({"version": 1, "hosts": ["github.com"], "models": [)" +
        catalogue_row(kId, server.url(path), verification, archive_bytes.value_or(archive.size()),
                      true) +
        ", " + catalogue_row("other-model", server.url("/other.tar.bz2"), pinned(), 10, false) +
        "]}";
    Result<Catalogue> catalogue = parse_catalogue(text, true);
    ASSERT_TRUE(catalogue) << catalogue.error();
    ModelStoreSetup setup;
    setup.catalogue = std::move(catalogue).value();
    setup.models_dir = models();
    // The selection callbacks and the event sink take `mutex`, since the store may call them while
    // the test body reads the same members.
    setup.read_selection = [this] {
      std::lock_guard<std::mutex> lock(mutex);
      return selection;
    };
    setup.write_selection = [this](const std::string& id) -> Status {
      std::lock_guard<std::mutex> lock(mutex);
      selection = id;
      return {};
    };
    setup.changed = [this](const Json& record) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(record);
    };
    setup.selected_model_changed = [this] { ++selected_changes; };
    // Reads the atomic `free_bytes` on each call, so a test can lower it after `open()`.
    setup.free_bytes = [this](const std::filesystem::path&) -> Result<std::uint64_t> {
      return free_bytes.load();
    };
    // A short pause between retries, so the case where the connection keeps dropping fails
    // quickly.
    setup.retry_pause = std::chrono::milliseconds(10);
    store = std::make_unique<ModelStore>(std::move(setup));
  }

  std::filesystem::path models() const { return dir.path() / "models"; }
  // The store's partial download for this model; tests write it directly to stand for a download
  // left over from an earlier run.
  std::filesystem::path part() const { return models() / (std::string(kId) + ".part"); }
  Json record() { return store->list().at(0); }

  void download_and_wait() {
    ASSERT_TRUE(store->download(kId));
    ASSERT_TRUE(store->wait_until_idle(kWait));
  }

  // True once the store has written `bytes` of the archive.
  bool wait_for_downloaded(std::uint64_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (record()["downloadedBytes"] == bytes) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::vector<Json> events_so_far() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }

  // Listing fetches are skipped, so only archive requests count. `nullopt` marks a request sent
  // without a Range header.
  std::vector<std::optional<std::string>> ranges() const {
    std::vector<std::optional<std::string>> out;
    for (const HttpRequest& request : server.requests()) {
      if (request.path != "/listing") out.push_back(request.range);
    }
    return out;
  }

  void expect_installed() {
    const Json model = record();
    EXPECT_EQ(model["state"], "ready") << model.dump();
    EXPECT_TRUE(model["error"].is_null()) << model.dump();
    EXPECT_EQ(model["downloadedBytes"], archive.size());
    // Beyond the store's own record, the installed folder must pass the manifest check on its own.
    const Result<ModelManifest> verified = verify_model(models() / kId);
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(verified->id, kId);
    EXPECT_FALSE(std::filesystem::exists(part()));
    EXPECT_FALSE(std::filesystem::exists(models() / kId / "README.md"));  // only what is expected
  }

  void expect_nothing_installed() {
    // Also checks that no leftover name containing ".tmp" remains in the models folder.
    EXPECT_FALSE(std::filesystem::exists(models() / kId));
    for (const auto& entry : std::filesystem::directory_iterator(models())) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
  }

  TempDir dir;
  std::string archive;
  std::string digest;
  std::function<HttpResponse(const HttpRequest&)> route;
  // Declared after `route`, so it is destroyed first and its thread cannot call a `route` that is
  // already gone.
  LoopbackHttpServer server{[this](const HttpRequest& request) { return route(request); }};
  std::mutex mutex;
  std::vector<Json> events;
  std::optional<std::string> selection;
  std::atomic<int> selected_changes{0};
  // 2^40 bytes (1 TiB), enough that the free-space check passes unless a test lowers it.
  std::atomic<std::uint64_t> free_bytes{1ull << 40};
  // Declared last, so it is destroyed first, while the mutex, events and counters its callbacks
  // use still exist.
  std::unique_ptr<ModelStore> store;
};

TEST_F(ModelStoreTest, ADownloadVerifiedByTheListingInstallsTheModel) {
  open(listed());
  const Json before = record();
  EXPECT_EQ(before["state"], "not-installed");
  EXPECT_EQ(before["selected"], true);  // the default, with nothing stored
  EXPECT_FALSE(store->ready_selected_model());
  EXPECT_TRUE(server.requests().empty());  // nothing is fetched before the user's click

  download_and_wait();
  expect_installed();
  EXPECT_EQ(store->ready_selected_model(), models() / kId);
  EXPECT_EQ(selected_changes.load(), 1);  // the selected model became ready

  const std::vector<Json> seen = events_so_far();
  ASSERT_GE(seen.size(), 2u);
  // The first event is the switch to downloading and the last is the switch to ready. In between,
  // the downloading events must never report fewer bytes than before.
  EXPECT_EQ(seen.front()["state"], "downloading");
  EXPECT_EQ(seen.back()["state"], "ready");
  std::uint64_t last = 0;
  for (const Json& event : seen) {
    if (event["state"] != "downloading") continue;
    EXPECT_GE(event["downloadedBytes"].get<std::uint64_t>(), last);
    last = event["downloadedBytes"].get<std::uint64_t>();
  }
}

TEST_F(ModelStoreTest, ProgressIsReportedAtMostFourTimesASecond) {
  std::vector<ArchiveEntry> entries = testing::tiny_moonshine_entries(kFolder);
  // Replaces entry 2 with 2 MiB of noise (seed 7), which bzip2 cannot shrink, so the transfer
  // lasts long enough to be throttled.
  entries[2].content = testing::noise(2 * 1024 * 1024, 7);  // a hundred reads of the socket
  testing::write_tar_bz2(dir.path() / "big.tar.bz2", entries);
  archive = testing::read_bytes(dir.path() / "big.tar.bz2");
  digest = sha256_of_file(dir.path() / "big.tar.bz2").value();
  open(pinned());
  const auto began = std::chrono::steady_clock::now();
  download_and_wait();
  const auto took = std::chrono::steady_clock::now() - began;
  expect_installed();
  std::size_t progress = 0;
  for (const Json& event : events_so_far()) progress += event["state"] == "downloading";
  // The click, the size becoming known, one every 250 ms, the last bytes.
  EXPECT_LE(progress, 3 + static_cast<std::size_t>(took / std::chrono::milliseconds(250)) + 1);
}

TEST_F(ModelStoreTest, ACutTransferResumesWithARangeRequest) {
  open(pinned());
  const std::size_t half = archive.size() / 2;
  bool cut = false;
  // Only the first answer is cut at `half` bytes; the flag makes every later answer whole.
  route = [&](const HttpRequest& request) {
    HttpResponse response = serve(request);
    if (!cut) response.cut_after = half;
    cut = true;
    return response;
  };
  download_and_wait();
  expect_installed();
  // For a 1000-byte archive, `half` is 500: a first request with no Range, then "bytes=500-".
  EXPECT_EQ(ranges(), (std::vector<std::optional<std::string>>{
                          std::nullopt, "bytes=" + std::to_string(half) + "-"}));
}

TEST_F(ModelStoreTest, APartFileLeftByAnEarlierRunIsResumed) {
  std::filesystem::create_directories(models());
  const std::size_t kept = archive.size() / 3;
  // Writes the first third of the real archive, so resuming from it yields the right bytes.
  std::ofstream(part(), std::ios::binary) << archive.substr(0, kept);
  open(pinned());
  const Json before = record();
  EXPECT_EQ(before["state"], "not-installed");
  // The part file is counted when the store opens, before any request is made.
  EXPECT_EQ(before["downloadedBytes"], kept);

  download_and_wait();
  expect_installed();
  EXPECT_EQ(ranges(),
            std::vector<std::optional<std::string>>{"bytes=" + std::to_string(kept) + "-"});
}

TEST_F(ModelStoreTest, AServerThatIgnoresTheRangeStartsThePartFileAgain) {
  std::filesystem::create_directories(models());
  std::ofstream(part(), std::ios::binary) << archive.substr(0, 100);
  open(pinned());
  // The server answers 200 with the whole file whatever the Range, so the store must drop its 100
  // kept bytes and write the file from the start.
  route = [&](const HttpRequest& request) { return testing::file_answer(request, archive, false); };
  download_and_wait();
  expect_installed();
  ASSERT_EQ(ranges().size(), 1u);
  // A single request: the full body that comes back is used as it is, with no second fetch.
  EXPECT_EQ(ranges()[0], "bytes=100-");
}

TEST_F(ModelStoreTest, ARedirectOnTheSameServerIsFollowed) {
  open(pinned(), "/moved");
  route = [&](const HttpRequest& request) {
    if (request.path != "/moved") return serve(request);
    HttpResponse response;
    response.status = 302;
    // A relative Location pointing at the real archive on the same server.
    response.headers["Location"] = "/model.tar.bz2";
    return response;
  };
  download_and_wait();
  expect_installed();
}

TEST_F(ModelStoreTest, FailedDownloadsInstallNothingAndSayWhy) {
  struct Case {
    const char* name;
    std::function<HttpResponse(ModelStoreTest&, const HttpRequest&)> answer;
    bool pin;  // false: the listing gives the digest
    std::optional<std::uint64_t> catalogue_size;
    std::string error;
    bool part_kept;
  };
  // Builds an answer that still serves the listing but fails every other path with `code`.
  const auto status = [](int code) {
    return [code](ModelStoreTest& t, const HttpRequest& r) {
      if (r.path == "/listing") return t.serve(r);
      HttpResponse response;
      response.status = code;
      return response;
    };
  };
  const std::vector<Case> cases = {
      {"404", status(404), true, std::nullopt, "The server answered HTTP 404", false},
      {"500", status(500), true, std::nullopt, "The server answered HTTP 500", false},
      {"the server's file has another size",
       [](ModelStoreTest& t, const HttpRequest& r) { return t.serve(r); }, true,
       std::optional<std::uint64_t>(12345), "bytes, not the 12345 expected", false},
      {"the checksum does not match",
       [](ModelStoreTest& t, const HttpRequest& r) {
         std::string other = t.archive;
         // Flips one bit in the middle byte: the size stays right and only the checksum differs.
         other[other.size() / 2] ^= 1;
         return testing::file_answer(r, other);
       },
       true, std::nullopt, "did not match its checksum", false},
      {"a redirect away from the publisher's hosts",
       [](ModelStoreTest& t, const HttpRequest& r) {
         if (r.path == "/listing") return t.serve(r);
         HttpResponse response;
         response.status = 302;
         response.headers["Location"] = "https://downloads.example.org/model.tar.bz2";
         return response;
       },
       true, std::nullopt, "downloads.example.org is not one of the publisher's hosts", false},
      {"the listing gives no digest",
       [](ModelStoreTest& t, const HttpRequest& r) {
         if (r.path != "/listing") return t.serve(r);
         HttpResponse response;
         response.body = R"([{"name": "model.tar.bz2", "size": 10}])";
         return response;
       },
       false, std::nullopt, "gives no SHA-256 checksum", false},
      {"the listing fails",
       [](ModelStoreTest& t, const HttpRequest& r) {
         if (r.path != "/listing") return t.serve(r);
         HttpResponse response;
         response.status = 500;
         return response;
       },
       false, std::nullopt, "HTTP 500", false},
      {"the connection keeps dropping",
       [](ModelStoreTest& t, const HttpRequest& r) {
         HttpResponse response = t.serve(r);
         // Every archive answer is cut after 10 bytes, so each retry makes almost no progress and
         // the store ends with a resumable error.
         if (r.path != "/listing") response.cut_after = 10;
         return response;
       },
       true, std::nullopt, "Download again to resume", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous store before emptying the folder, so no earlier download is still writing
    // into it.
    store.reset();
    std::filesystem::remove_all(models());
    // Captures `c` by reference; `c` lives for this whole iteration, which covers every request
    // made in it.
    route = [&](const HttpRequest& r) { return c.answer(*this, r); };
    open(c.pin ? pinned() : listed(), "/model.tar.bz2", c.catalogue_size);
    download_and_wait();
    const Json model = record();
    EXPECT_EQ(model["state"], "not-installed");
    ASSERT_TRUE(model["error"].is_string()) << model.dump();
    EXPECT_NE(model["error"].get<std::string>().find(c.error), std::string::npos) << model["error"];
    EXPECT_EQ(std::filesystem::exists(part()), c.part_kept);
    expect_nothing_installed();
  }
}

TEST_F(ModelStoreTest, CancelKeepsThePartFileAndTheNextDownloadResumes) {
  open(pinned());
  const std::size_t half = archive.size() / 2;
  bool first = true;
  route = [&](const HttpRequest& request) {
    HttpResponse response = serve(request);
    // Only the first answer stalls, after `half` bytes; the resumed download is served in full.
    if (first) response.hold_after = half;
    first = false;
    return response;
  };
  ASSERT_TRUE(store->download(kId));
  // Waits for the server to reach the hold, then for the store to record all `half` bytes, so the
  // cancel comes at a known point.
  ASSERT_TRUE(server.wait_until_held());
  ASSERT_TRUE(wait_for_downloaded(half));
  ASSERT_TRUE(store->download(kId));  // a second click while it runs changes nothing
  EXPECT_EQ(record()["state"], "downloading");
  ASSERT_TRUE(store->cancel(kId));
  // The cancel completes while the connection is still stalled. Only afterwards does the server
  // get released, and its write then goes to a closed socket.
  ASSERT_TRUE(store->wait_until_idle(kWait));
  server.release();
  Json model = record();
  EXPECT_EQ(model["state"], "not-installed");
  EXPECT_TRUE(model["error"].is_null());
  EXPECT_EQ(model["downloadedBytes"], half);
  EXPECT_EQ(events_so_far().back()["state"], "not-installed");

  download_and_wait();
  expect_installed();
  // The new download asks for the rest starting exactly at the kept byte count.
  EXPECT_EQ(ranges().back(), "bytes=" + std::to_string(half) + "-");
}

TEST_F(ModelStoreTest, NotEnoughFreeSpaceFetchesNothing) {
  open(pinned());
  // 1 MiB, set after `open()`; the store reads the figure through the seam when the download
  // starts.
  free_bytes = 1024 * 1024;
  download_and_wait();
  const Json model = record();
  EXPECT_EQ(model["state"], "not-installed");
  // `rfind` from position 0 returning 0 means the error starts with the given text.
  EXPECT_EQ(model["error"].get<std::string>().rfind("Not enough free space: ", 0), 0u)
      << model["error"];
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModelStoreTest, AModelsFolderThatIsALinkIsNotWrittenThrough) {
  std::filesystem::create_directory(dir.path() / "elsewhere");
  // The models folder is a link to another directory; nothing may be written through it, and
  // nothing is fetched.
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere", models());
  open(pinned());
  download_and_wait();
  EXPECT_NE(record()["error"].get<std::string>().find("is not a folder of this user"),
            std::string::npos)
      << record()["error"];
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "elsewhere"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModelStoreTest, ADamagedModelShowsItsFaultAndIsReplacedByTheNextDownload) {
  open(pinned());
  download_and_wait();
  // Shrinking one installed file is enough for the next `record()` to report the model as damaged.
  std::filesystem::resize_file(models() / kId / "encode.int8.onnx", 10);
  Json model = record();
  EXPECT_EQ(model["state"], "damaged");
  EXPECT_NE(model["error"].get<std::string>().find("encode.int8.onnx"), std::string::npos);
  EXPECT_FALSE(store->ready_selected_model());  // never handed to the helper

  download_and_wait();
  expect_installed();

  ASSERT_TRUE(store->remove(kId));
  EXPECT_EQ(record()["state"], "not-installed");
  EXPECT_FALSE(std::filesystem::exists(models() / kId));
}

TEST_F(ModelStoreTest, RemoveDuringADownloadCancelsItAndDeletesThePartFile) {
  open(pinned());
  route = [&](const HttpRequest& request) {
    HttpResponse response = serve(request);
    // Every answer stalls at half, so `remove()` is called while the store is blocked
    // mid-download.
    response.hold_after = archive.size() / 2;
    return response;
  };
  ASSERT_TRUE(store->download(kId));
  ASSERT_TRUE(server.wait_until_held());
  ASSERT_TRUE(store->remove(kId));
  server.release();
  EXPECT_EQ(record()["state"], "not-installed");
  // Both the byte count and the part file are gone, unlike after a cancel.
  EXPECT_EQ(record()["downloadedBytes"], 0);
  EXPECT_FALSE(std::filesystem::exists(part()));
}

TEST_F(ModelStoreTest, SelectionIsStoredAndReported) {
  open(pinned());
  // Nothing is stored yet, so the catalogue default is the selection.
  EXPECT_EQ(store->selected_id(), kId);
  ASSERT_TRUE(store->select("other-model"));
  EXPECT_EQ(selection, "other-model");
  EXPECT_EQ(store->selected_id(), "other-model");
  EXPECT_EQ(selected_changes.load(), 0);  // neither is ready: the helper's model stays none
  const std::vector<Json> seen = events_so_far();
  // A select produces one event for the model that lost the selection and one for the model that
  // gained it.
  ASSERT_EQ(seen.size(), 2u);  // the old choice and the new one
  EXPECT_EQ(seen[0]["id"], kId);
  EXPECT_EQ(seen[0]["selected"], false);
  EXPECT_EQ(seen[1]["id"], "other-model");
  EXPECT_EQ(seen[1]["selected"], true);

  for (const Status& refused : {store->select("nope"), store->download("nope"),
                                store->cancel("nope"), store->remove("nope")}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unknown speech model: nope");
  }
  // A stored id that the catalogue no longer has falls back to the default.
  selection = "no-longer-in-the-catalogue";
  EXPECT_EQ(store->selected_id(), kId);

  // Choosing away from a ready model changes what the helper should run.
  download_and_wait();
  // The download above made the selected model ready. Selecting away from it now counts one more
  // change.
  const int after_install = selected_changes.load();
  ASSERT_TRUE(store->select("other-model"));
  EXPECT_EQ(selected_changes.load(), after_install + 1);
  EXPECT_FALSE(store->ready_selected_model());
}

// ---- extraction ------------------------------------------------------------------------------

TEST(ArchiveInstall, RefusesArchivesWithPathsLinksOrDevicesAndWritesNothing) {
  using Type = ArchiveEntry::Type;
  const std::string f = kFolder;
  struct Case {
    const char* name;
    ArchiveEntry extra;
    std::string error;
  };
  // Each case adds one bad entry to an otherwise valid archive. The expected text is matched after
  // the common "refused" prefix.
  const std::vector<Case> cases = {
      {"a path that leaves the folder", {f + "/../evil", "x", Type::File, ""}, "leaves its folder"},
      {"an absolute path", {"/tmp/evil", "x", Type::File, ""}, "absolute path"},
      {"a symbolic link", {f + "/link", "", Type::Symlink, "/etc/passwd"}, "a link"},
      {"a hard link", {f + "/hard", "", Type::Hardlink, f + "/tokens.txt"}, "a link"},
      {"a device", {f + "/null", "", Type::CharDevice, ""}, "not a file"},
      {"a pipe", {f + "/fifo", "", Type::Fifo, ""}, "not a file"},
      {"an expected file twice", {f + "/tokens.txt", "again", Type::File, ""}, "twice"},
      {"a file larger than the archive",
       {f + "/encode.int8.onnx", std::string(200000, 'z'), Type::File, ""},
       "larger than the archive"},
  };
  const std::vector<ExpectedFile> files = {{"preprocessor", "preprocess.onnx"},
                                           {"encoder", "encode.int8.onnx"},
                                           {"uncachedDecoder", "uncached_decode.int8.onnx"},
                                           {"cachedDecoder", "cached_decode.int8.onnx"},
                                           {"tokens", "tokens.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<ArchiveEntry> entries = testing::tiny_moonshine_entries(f);
    // Replacing the encoder rather than adding a file keeps the name unique, so the "twice" check
    // is not what fires.
    if (std::string(c.name) == "a file larger than the archive") {
      entries[2] = c.extra;  // replaces the encoder: it compresses to almost nothing
    } else {
      entries.push_back(c.extra);
    }
    testing::write_tar_bz2(dir.path() / "a.tar.bz2", entries);
    std::filesystem::create_directory(dir.path() / "out");
    const Status extracted =
        extract_expected_files(dir.path() / "a.tar.bz2", f, files, dir.path() / "out",
                               std::filesystem::file_size(dir.path() / "a.tar.bz2"));
    ASSERT_FALSE(extracted);
    EXPECT_NE(extracted.error().find(c.error), std::string::npos) << extracted.error();
    EXPECT_EQ(extracted.error().rfind("The model archive was refused: ", 0), 0u);
  }

  // The well-formed archive, also with "./" in front of its paths, gives exactly the files.
  for (const std::string prefix : {"", "./"}) {
    TempDir dir;
    std::vector<ArchiveEntry> entries = testing::tiny_moonshine_entries(f);
    for (ArchiveEntry& entry : entries) entry.path = prefix + entry.path;
    testing::write_tar_bz2(dir.path() / "a.tar.bz2", entries);
    std::filesystem::create_directory(dir.path() / "out");
    ASSERT_TRUE(
        extract_expected_files(dir.path() / "a.tar.bz2", f, files, dir.path() / "out", 1 << 20));
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir.path() / "out"))
      ++count;
    // The exact count shows that nothing beyond the expected files was written.
    EXPECT_EQ(count, files.size());
  }
}

TEST_F(ModelStoreTest, ARefusedArchiveInstallsNothing) {
  std::vector<ArchiveEntry> entries = testing::tiny_moonshine_entries(kFolder);
  entries.push_back({std::string(kFolder) + "/link", "", ArchiveEntry::Type::Symlink, "/etc"});
  testing::write_tar_bz2(dir.path() / "bad.tar.bz2", entries);
  archive = testing::read_bytes(dir.path() / "bad.tar.bz2");
  // The digest is taken from the bad archive itself, so the download verifies and only the
  // extraction refuses it.
  digest = sha256_of_file(dir.path() / "bad.tar.bz2").value();
  open(pinned());
  download_and_wait();
  const Json model = record();
  EXPECT_EQ(model["state"], "not-installed");
  EXPECT_NE(model["error"].get<std::string>().find("it holds a link"), std::string::npos);
  expect_nothing_installed();
  // The refused archive is discarded along with everything it would have installed.
  EXPECT_FALSE(std::filesystem::exists(part()));
}

// ---- catalogue and addresses -------------------------------------------------------------------

TEST(ModelCatalogue, TheCompiledInCatalogueOffersTheThreeModels) {
  // `nullopt` selects the catalogue compiled into the program, which must not allow loopback.
  const Result<Catalogue> catalogue = load_catalogue(std::nullopt);
  ASSERT_TRUE(catalogue) << catalogue.error();
  EXPECT_FALSE(catalogue->allows_loopback);
  ASSERT_EQ(catalogue->models.size(), 3u);
  EXPECT_EQ(catalogue->default_model().id, "sherpa-onnx-moonshine-base-en-int8");
  const DownloadPolicy policy{catalogue->hosts, false};
  for (const CatalogueModel& model : catalogue->models) {
    SCOPED_TRACE(model.id);
    EXPECT_TRUE(check_address(policy, model.url));
    EXPECT_TRUE(check_address(policy, model.listing_url));
    // Every built-in model's URL follows a single release pattern, ending in the model id.
    EXPECT_EQ(model.url, "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/" +
                             model.id + ".tar.bz2");
  }
}

TEST(ModelCatalogue, RejectsIncompleteOrAmbiguousRows) {
  const auto row = [](const std::string& id, const std::string& extra, bool is_default) {
    return catalogue_row(id, "https://github.com/a.tar.bz2", extra, 10, is_default);
  };
  // A digest of the right form, so only the fault each case introduces can fail the row.
  const std::string sha = R"("sha256": ")" + std::string(64, 'a') + R"(")";
  const auto with = [](const std::string& rows) {
    return R"({"version": 1, "hosts": ["github.com"], "models": [)" + rows + "]}";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no digest nor listing", with(row("a", R"("note2": 1)", true)), "no \"sha256\""},
      {"a malformed digest", with(row("a", R"("sha256": "ABC")", true)), "64 lower-case hex"},
      {"an id with a slash", with(row("a/b", sha, true)), "plain file name"},
      {"the same id twice", with(row("a", sha, true) + "," + row("a", sha, false)), "twice"},
      {"two defaults", with(row("a", sha, true) + "," + row("b", sha, true)), "exactly one"},
      {"no default", with(row("a", sha, false)), "exactly one"},
      {"not JSON", "{", "not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Catalogue> parsed = parse_catalogue(c.text, true);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().find(c.error), std::string::npos) << parsed.error();
  }
  // A role missing from the files.
  std::string text = with(row("a", sha, true));
  // Swaps the tokens role for a second joiner entry, so the moonshine kind lacks its tokens role.
  text.replace(text.find(R"({"role": "tokens", "name": "tokens.txt"})"),
               std::string(R"({"role": "tokens", "name": "tokens.txt"})").size(),
               R"({"role": "joiner", "name": "tokens.txt"})");
  const Result<Catalogue> parsed = parse_catalogue(text, true);
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().find("\"tokens\""), std::string::npos) << parsed.error();
}

TEST(DownloadPolicy, OnlyHttpsToThePublishersHostsAndLoopbackForTestCatalogues) {
  struct Case {
    const char* url;
    bool allowed;
    bool allowed_with_loopback;
  };
  const std::vector<Case> cases = {
      {"https://github.com/k2-fsa/x.tar.bz2", true, true},
      {"https://GitHub.com/x", true, true},
      {"http://github.com/x", false, false},
      {"https://github.com.evil.org/x", false, false},
      {"https://user@github.com/x", false, false},
      {"ftp://github.com/x", false, false},
      {"http://127.0.0.1:8080/x", false, true},
      {"http://[::1]:8080/x", false, true},
      {"http://localhost/x", false, true},
      {"http://10.0.0.1/x", false, false},
      {"not a url", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check_address({{"github.com"}, false}, c.url).ok(), c.allowed);
    EXPECT_EQ(check_address({{"github.com"}, true}, c.url).ok(), c.allowed_with_loopback);
  }
}

TEST(ModelCatalogue, AReplacementFileIsCheckedAsInput) {
  TempDir dir;
  EXPECT_FALSE(load_catalogue(dir.path() / "missing.json"));
  // A link is refused even though it points at a readable file.
  std::filesystem::create_symlink("/etc/hostname", dir.path() / "link.json");
  EXPECT_FALSE(load_catalogue(dir.path() / "link.json"));
  // One byte over the limit is enough to be refused.
  std::ofstream(dir.path() / "big.json") << std::string(kMaxCatalogueBytes + 1, ' ');
  const Result<Catalogue> big = load_catalogue(dir.path() / "big.json");
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().find("larger than"), std::string::npos);
  std::ofstream(dir.path() / "good.json") << builtin_catalogue_text();
  const Result<Catalogue> good = load_catalogue(dir.path() / "good.json");
  ASSERT_TRUE(good) << good.error();
  // A catalogue loaded from a file allows loopback, unlike the compiled-in one.
  EXPECT_TRUE(good->allows_loopback);
}

}  // namespace
}  // namespace thumbdeck::speech_models
