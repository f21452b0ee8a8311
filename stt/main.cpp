// thumbdeck-stt: the speech helper. Command words on standard input ("start", "stop", "quit"),
// one JSON message a line on standard output, nothing on standard error. Linux build:
// PulseAudio capture; recognition by a neural model (sherpa-onnx) when one is given, else by
// PocketSphinx. Which one runs is said right after "ready": {"type":"recognizer","model":…}.
//
//   thumbdeck-stt [--model <dir>]
//
// The recognizer, first match wins:
// - $THUMBDECK_STT_MODEL_DIR: a PocketSphinx model laid out like Debian's pocketsphinx-en-us,
//   or a neural model as its publisher's archive holds it ("custom", used without checksums);
// - --model <dir>: a model folder the app manages, verified against its manifest (the
//   catalogue id);
// - Debian's PocketSphinx model ("pocketsphinx").
// A neural model that fails its checks or its load gives an "error" and PocketSphinx.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>

#include "stt/helper.h"
#include "stt/linux/neural_recognizer.h"
#include "stt/linux/pulse_audio.h"
#include "stt/linux/sphinx_recognizer.h"
#include "stt/models/neural_model.h"

namespace {

using namespace thumbdeck::stt;

std::unique_ptr<SpeechRecognizer> basic_recognizer(const std::optional<SphinxModel>& model,
                                                   const PostToMain& post_main) {
  return model ? make_sphinx_recognizer(*model, post_main) : nullptr;
}

void announce_basic(const PostToMain& post_main, MessageSink& out, std::string failure = {}) {
  post_main([&out, failure = std::move(failure)] {
    if (!failure.empty()) out.emit("error", "message", failure);
    out.emit("recognizer", "model", kBasicRecognizerLabel);
  });
}

std::unique_ptr<SpeechRecognizer> choose_recognizer(const std::optional<std::string>& managed_dir,
                                                    const PostToMain& post_main, MessageSink& out) {
  const auto debian = [post_main] {
    return basic_recognizer(find_sphinx_model(kDefaultModelDir), post_main);
  };
  const char* own = std::getenv(kModelDirVariable);
  if (own != nullptr && *own != '\0') {
    if (auto sphinx = find_sphinx_model(own)) {
      announce_basic(post_main, out);
      return make_sphinx_recognizer(*sphinx, post_main);
    }
    if (auto neural = find_publisher_model(own)) {
      return make_neural_recognizer(std::move(*neural), post_main, out, debian);
    }
    announce_basic(post_main, out);  // no model there: dictation is unavailable, as asked
    return nullptr;
  }
  if (managed_dir) {
    auto managed = read_managed_model(*managed_dir);
    if (managed) return make_neural_recognizer(std::move(*managed), post_main, out, debian);
    announce_basic(post_main, out, managed.error());
    return debian();
  }
  announce_basic(post_main, out);
  return debian();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == kProbeModelOption) {
    std::_Exit(probe_model(argv[2]));  // no teardown of what the trial loaded
  }

  std::signal(SIGPIPE, SIG_IGN);  // a closed output pipe is a failed write, not a death
  // The recognizer libraries report to standard error; the helper's protocol is standard output
  // alone.
  if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  std::optional<std::string> managed_dir;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--model") managed_dir = argv[++i];
  }
  std::ios::sync_with_stdio(false);
  LineWriter out(STDOUT_FILENO);
  run_helper(
      [&](PostToMain post_main) {
        SpeechPlatform platform;
        platform.recognizer = choose_recognizer(managed_dir, post_main, out);
        platform.audio = make_pulse_audio_engine();
        platform.authorizer = make_pulse_authorizer();
        return platform;
      },
      out, std::cin);
}
