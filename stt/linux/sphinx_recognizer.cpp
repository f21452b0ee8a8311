#include "stt/linux/sphinx_recognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "stt/linux/buffered_request.h"

namespace thumbdeck::stt {
namespace {

// Decoder settings, chosen by decoding the human recordings of `pocketsphinx-testdata` (five
// book sentences, 71 words, and five card-game phrases, 21 words) in 100 ms fragments as the
// helper does, then checked live through PulseAudio with bench/stt/stt_bench.py (three rounds).
// Word error rate on the sentences: library defaults 31 % (decoded offline), these settings 24 %
// offline and 24 % live; both sets live 20 %.
// - "-fwdflat no", "-bestpath no": the flat-lexicon pass and the lattice search both run after
//   the end of the audio over the whole utterance, so they set the stop -> final delay (0.4-1 s
//   for a few seconds of speech on a busy two-core machine, against tens of ms without them), and
//   they lowered the error rate only on the shortest phrases. The final text is the tree
//   search's hypothesis, ready when the last fragment is in.
// - "-topn 8" (default 4): more Gaussians scored per frame; 27 % -> 24 % on the sentences both
//   offline and live, 23 % -> 20 % on both sets live, for about a tenth more CPU.
// Tried and left at the defaults: at most 10000 active HMMs a frame (worse, no faster), language
// weight 5.5/7.5 (same or worse), word insertion penalty 0.4/0.9 (same), narrower beams (39 %),
// wider beams (same, slower), phone lookahead (same), dithering (worse after digital silence).
constexpr std::array<std::pair<const char*, const char*>, 3> kDecoderSettings = {{
    {"-fwdflat", "no"},
    {"-bestpath", "no"},
    {"-topn", "8"},
}};

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

class SphinxRecognizer final : public SpeechRecognizer {
 public:
  SphinxRecognizer(SphinxModel model, PostToMain post_main)
      : model_(std::move(model)), post_main_(std::move(post_main)) {
    thread_ = std::thread([this] { run(); });
  }

  ~SphinxRecognizer() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shutting_down_ = true;
      for (const auto& task : tasks_) task->request().cancel();
      if (current_) current_->request().cancel();
    }
    wake_.notify_one();
    thread_.join();
  }

  bool is_available() const override { return !load_failed_.load(); }
  bool supports_on_device_recognition() const override { return true; }

  std::shared_ptr<RecognitionRequest> make_request(bool report_partial_results,
                                                   bool /*requires_on_device*/) override {
    return std::make_shared<BufferedRequest>(report_partial_results);
  }

  std::shared_ptr<RecognitionTask> start_task(std::shared_ptr<RecognitionRequest> request,
                                              ResultHandler handler) override {
    auto task = std::make_shared<BufferedTask>(std::static_pointer_cast<BufferedRequest>(request),
                                               std::move(handler));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(task);
    }
    wake_.notify_one();
    return task;
  }

 private:
  ps_decoder_t* load() {
    err_set_logfp(nullptr);  // the helper writes nothing on standard error
    std::vector<std::string> args = {"-hmm",  model_.acoustic_model.string(),
                                     "-lm",   model_.language_model.string(),
                                     "-dict", model_.dictionary.string()};
    for (const auto& [name, value] : kDecoderSettings) {
      args.emplace_back(name);
      args.emplace_back(value);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    cmd_ln_t* config =
        cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
    if (config == nullptr) return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);  // the decoder keeps its own reference
    return decoder;
  }

  void run() {
    ps_decoder_t* decoder = load();
    if (decoder == nullptr) load_failed_.store(true);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return shutting_down_ || !tasks_.empty(); });
        if (shutting_down_) break;
        current_ = std::move(tasks_.front());
        tasks_.pop_front();
      }
      if (decoder == nullptr) {
        deliver(*current_, std::nullopt, std::string("the speech model could not be loaded"));
      } else {
        decode(decoder, *current_);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      current_.reset();
    }
    if (decoder != nullptr) ps_free(decoder);
  }

  void decode(ps_decoder_t* decoder, BufferedTask& task) {
    if (ps_start_utt(decoder) < 0) {
      deliver(task, std::nullopt, std::string("the recognizer could not start"));
      return;
    }
    std::string last_partial;
    for (;;) {
      TakenAudio taken = task.request().take();
      if (taken.canceled) {
        ps_end_utt(decoder);
        return;
      }
      if (!taken.samples.empty()) {
        ps_process_raw(decoder, taken.samples.data(), taken.samples.size(), FALSE, FALSE);
      }
      if (taken.ended) {
        ps_end_utt(decoder);
        deliver(task, RecognitionResult{hypothesis(decoder), true}, std::nullopt);
        return;
      }
      if (task.request().partial_results()) {
        std::string partial = hypothesis(decoder);
        if (!partial.empty() && partial != last_partial) {
          last_partial = partial;
          deliver(task, RecognitionResult{std::move(partial), false}, std::nullopt);
        }
      }
    }
  }

  static std::string hypothesis(ps_decoder_t* decoder) {
    int32 score = 0;
    const char* text = ps_get_hyp(decoder, &score);
    return text != nullptr ? std::string(text) : std::string();
  }

  void deliver(const BufferedTask& task, std::optional<RecognitionResult> result,
               std::optional<std::string> error) {
    post_main_([handler = task.handler(), canceled = task.canceled(), result = std::move(result),
                error = std::move(error)] {
      if (!canceled->load()) handler(result, error);
    });
  }

  const SphinxModel model_;
  const PostToMain post_main_;
  std::atomic<bool> load_failed_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<BufferedTask>> tasks_;
  std::shared_ptr<BufferedTask> current_;
  bool shutting_down_ = false;
  std::thread thread_;
};

}  // namespace

std::optional<SphinxModel> find_sphinx_model(const std::filesystem::path& dir) {
  SphinxModel model{dir / "en-us", dir / "en-us.lm.bin", dir / "cmudict-en-us.dict"};
  if (!is_file(model.acoustic_model / "mdef") || !is_file(model.language_model) ||
      !is_file(model.dictionary)) {
    return std::nullopt;
  }
  return model;
}

std::unique_ptr<SpeechRecognizer> make_sphinx_recognizer(SphinxModel model, PostToMain post_main) {
  return std::make_unique<SphinxRecognizer>(std::move(model), std::move(post_main));
}

}  // namespace thumbdeck::stt
