// Which speech model the helper runs: started with "--model <folder>" when the selected model
// is ready (a real model store over a model folder made here), replaced when that changes while
// it is idle, left to finish a capture first; and the helper's lines that are no messages.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "dictation/dictation_commands.h"
#include "platform/fake/fake_process.h"
#include "speech_models/model_store.h"
#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

using fake::FakeChildScript;
using fake::FakeProcessLauncher;
namespace sm = speech_models;

// Tests how the dictation relay builds the helper's command line from the model store. Each Relay
// makes a real ModelStore over a temporary models folder, and start_dictation asks it for the
// ready selected model through the services' last callback. The helper gets "--model <folder>"
// only when that model's files match their manifest. A model change retires an idle helper at
// once, waits for a busy one to report stopped, and is also noticed by the next start on its own.
constexpr const char* kHelper = "/opt/td/thumbdeck-stt";
constexpr const char* kListening = "{\"type\":\"status\",\"state\":\"listening\"}\n";
constexpr const char* kStopped = "{\"type\":\"status\",\"state\":\"stopped\"}\n";

// Polls every 2 ms for up to 5 seconds, because the relay handles helper output apart from the
// test thread, so state changes land after the test's writes return.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A catalogue of one transducer model, and the store over a models folder where it is
// installed (its files and manifest, as a finished download leaves them).
struct InstalledModel {
  // The catalogue holds one model marked default, and the store is built over it with nothing
  // installed yet.
  InstalledModel() {
    const std::string text = R"({"version": 1, "hosts": [], "models": [{
        "id": "tiny-zipformer", "name": "Tiny", "language": "en", "kind": "transducer",
        "default": true, "url": "https://github.com/x.tar.bz2", "sha256": ")" +
                             std::string(64, 'a') + R"(", "archiveBytes": 10,
        "unpackedBytes": 10, "folder": "tiny", "license": "MIT", "licenseUrl": "https://x",
        "accuracy": "-", "note": "-", "files": [
          {"role": "encoder", "name": "encoder.onnx"}, {"role": "decoder", "name": "decoder.onnx"},
          {"role": "joiner", "name": "joiner.onnx"}, {"role": "tokens", "name": "tokens.txt"}]}]})";
    sm::ModelStoreSetup setup;
    setup.catalogue = sm::parse_catalogue(text, false).value();
    setup.models_dir = dir.path() / "models";
    store = std::make_unique<sm::ModelStore>(std::move(setup));
  }

  // An installed model lives under the models folder in a folder named by its id.
  std::filesystem::path folder() const { return dir.path() / "models" / "tiny-zipformer"; }

  // Writes all four files and then a manifest describing them as they are, so the store can check
  // the files against it; shrinking a file afterwards breaks that match.
  void install() {
    std::filesystem::create_directories(folder());
    sm::ModelManifest manifest{"tiny-zipformer", sm::ModelKind::Transducer, {}};
    for (const auto& [role, name] :
         std::vector<std::pair<std::string, std::string>>{{"encoder", "encoder.onnx"},
                                                          {"decoder", "decoder.onnx"},
                                                          {"joiner", "joiner.onnx"},
                                                          {"tokens", "tokens.txt"}}) {
      std::ofstream(folder() / name) << "bytes of " << name;
      manifest.files.push_back(sm::describe_file(folder(), role, name).value());
    }
    ASSERT_TRUE(sm::write_manifest(folder(), manifest));
  }

  thumbdeck::testing::TempDir dir;
  std::unique_ptr<sm::ModelStore> store;
};

// Each test gets its own temporary folder, launcher and state. The emitter drops events, and the
// helper lookup always succeeds with a fixed path.
struct Relay {
  DictationState state;
  FakeProcessLauncher launcher;
  InstalledModel model;
  DictationServices services{
      state, launcher, [](const std::string&, const Json&) {},
      []() -> Result<std::filesystem::path> { return std::filesystem::path(kHelper); },
      [this] { return model.store->ready_selected_model(); }};

  std::vector<std::string> argv(std::size_t spawn) { return launcher.spawns().at(spawn).argv; }
  std::vector<std::string> with_model() { return {kHelper, "--model", model.folder().string()}; }
};

TEST(DictationModel, TheHelperLoadsTheSelectedModelOnlyWhenItIsReady) {
  Relay relay;
  ASSERT_TRUE(start_dictation(relay.services));
  // With nothing installed there is no ready model, so the helper starts with no arguments.
  EXPECT_EQ(relay.argv(0), std::vector<std::string>{kHelper});  // nothing installed yet

  relay.state.shutdown();
  Relay ready;
  ready.model.install();
  ASSERT_TRUE(start_dictation(ready.services));
  EXPECT_EQ(ready.argv(0), ready.with_model());

  // A damaged model is never handed to the helper: it gets the basic recognizer.
  Relay damaged;
  damaged.model.install();
  // Cutting a model file to one byte makes it disagree with its manifest, so the model is not
  // ready.
  std::filesystem::resize_file(damaged.model.folder() / "joiner.onnx", 1);
  ASSERT_TRUE(start_dictation(damaged.services));
  EXPECT_EQ(damaged.argv(0), std::vector<std::string>{kHelper});
}

TEST(DictationModel, AnIdleHelperIsReplacedWhenTheModelChanges) {
  Relay relay;
  ASSERT_TRUE(start_dictation(relay.services));
  auto first = relay.launcher.children().at(0);
  first->write_output(kListening);
  first->write_output(kStopped);
  // The listening-then-stopped pair leaves the helper idle, so the retire below acts on an idle
  // helper.
  ASSERT_TRUE(eventually([&] { return !relay.state.lock().busy(); }));

  relay.model.install();  // the download finished: the store tells the relay
  // An idle helper is told "quit" at once and dropped from the state, so the next start spawns a
  // new one.
  relay.state.retire_idle_helper();
  EXPECT_EQ(first->input_so_far(), "start\nquit\n");
  EXPECT_EQ(relay.state.lock().child(), nullptr);
  EXPECT_TRUE(first->wait([&] { return first->destroyed; }));

  ASSERT_TRUE(start_dictation(relay.services));
  ASSERT_EQ(relay.launcher.spawns().size(), 2u);
  EXPECT_EQ(relay.argv(1), relay.with_model());
  EXPECT_EQ(relay.launcher.children().at(1)->input_so_far(), "start\n");
}

TEST(DictationModel, ABusyHelperFinishesItsCaptureBeforeItIsReplaced) {
  Relay relay;
  ASSERT_TRUE(start_dictation(relay.services));
  auto first = relay.launcher.children().at(0);
  first->write_output(kListening);
  relay.model.install();
  // The helper is still listening, so retiring is put off rather than done now.
  relay.state.retire_idle_helper();
  // The next dictation's start reaches the running helper too: no second helper mid-capture.
  ASSERT_TRUE(start_dictation(relay.services));
  EXPECT_EQ(relay.launcher.spawns().size(), 1u);
  EXPECT_EQ(first->input_so_far(), "start\nstart\n");

  first->write_output(kStopped);  // the capture ended: now it goes
  EXPECT_TRUE(first->wait([&] { return first->input.ends_with("quit\n"); }));
  // The put-off quit empties the slot only after "stopped" arrives; the next start then spawns
  // with the model.
  ASSERT_TRUE(eventually([&] { return relay.state.lock().child() == nullptr; }));
  ASSERT_TRUE(start_dictation(relay.services));
  EXPECT_EQ(relay.argv(1), relay.with_model());
}

TEST(DictationModel, AStartAfterTheModelChangedReplacesAnIdleHelperItself) {
  Relay relay;
  ASSERT_TRUE(start_dictation(relay.services));
  auto first = relay.launcher.children().at(0);
  // An "unavailable" status ends the busy state just as "stopped" does.
  first->write_output("{\"type\":\"status\",\"state\":\"unavailable\"}\n");
  ASSERT_TRUE(eventually([&] { return !relay.state.lock().busy(); }));
  relay.model.install();  // nobody told the relay
  // This start sees that the ready model differs from the running helper's, quits that helper and
  // spawns one with "--model".
  ASSERT_TRUE(start_dictation(relay.services));
  EXPECT_EQ(first->input_so_far(), "start\nquit\n");
  ASSERT_EQ(relay.launcher.spawns().size(), 2u);
  EXPECT_EQ(relay.argv(1), relay.with_model());

  // The same model again: the running helper is reused.
  ASSERT_TRUE(start_dictation(relay.services));
  EXPECT_EQ(relay.launcher.spawns().size(), 2u);
}

TEST(DictationModel, LinesThatAreNoMessagesAreCountedAndStillPassedOn) {
  DictationState state;
  FakeProcessLauncher launcher;
  std::vector<Json> payloads;
  std::mutex mutex;
  DictationServices services{state,
                             launcher,
                             [&](const std::string&, const Json& payload) {
                               std::lock_guard<std::mutex> lock(mutex);
                               payloads.push_back(payload);
                             },
                             [] { return Result<std::filesystem::path>(kHelper); },
                             {}};
  ASSERT_TRUE(start_dictation(services));
  auto child = launcher.children().at(0);
  // Six lines: the recognizer report, a non-JSON line, a JSON array, an object whose type is a
  // number, an object with no type, and a final result. The four in the middle are not messages,
  // yet all six are emitted.
  child->write_output(
      "{\"type\":\"recognizer\",\"model\":\"pocketsphinx\"}\nnot json\n[1,2]\n{\"type\":3}\n"
      "{\"state\":\"ready\"}\n{\"type\":\"final\",\"text\":\"\"}\n");
  child->end_output();
  // The slot empties once the output has ended, so every line has been handled by then.
  ASSERT_TRUE(eventually([&] { return state.lock().child() == nullptr; }));
  EXPECT_EQ(state.lines_not_messages(), 4u);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(payloads.size(), 6u);
}

}  // namespace
}  // namespace thumbdeck
