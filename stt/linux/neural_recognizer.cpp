#include "stt/linux/neural_recognizer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "stt/linux/buffered_request.h"
#include "stt/linux/sherpa_onnx_api.h"

extern char** environ;

namespace thumbdeck::stt {
namespace {

using speech_models::ModelKind;

// A trial load of a real model takes a few seconds; one that has not finished by then is
// treated as one that failed.
constexpr std::chrono::seconds kTrialLoadLimit{120};
// Moonshine: a partial from the audio so far after each second of new audio, or after three
// times as much audio as the last decode took, whichever is more. A decode covers the whole
// capture, so it grows with it; spacing them keeps the decoder idle most of the time in a long
// capture (the CPU stays low, and a stop seldom finds a partial decode still running ahead of
// the final's).
constexpr std::size_t kPartialEverySamples = kSampleRate;
constexpr int kPartialSpacingPerDecodeTime = 3;
// Shorter than this is no utterance; the Moonshine preprocessor is not given it at all.
constexpr std::size_t kShortestUtteranceSamples = kSampleRate / 10;
// The streaming encoder sees the last words only once more frames follow them: silence after
// the end of the audio lets it finish.
constexpr std::size_t kTailPaddingSamples = kSampleRate * 66 / 100;

int decoding_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 2u));
}

std::string trimmed(const char* text) {
  if (text == nullptr) return {};
  std::string_view view(text);
  const auto first = view.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = view.find_last_not_of(" \t\r\n");
  return std::string(view.substr(first, last - first + 1));
}

// Streaming English transducers trained on LibriSpeech write upper-case words ("OPEN THE
// FILE"); typed into a terminal that reads as shouting. Text without a lower-case letter is
// turned into lower case; text that has one is left as the model wrote it.
std::string without_shouting(std::string text) {
  const bool has_lower =
      std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (has_lower) return text;
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

std::vector<float> to_float(std::span<const std::int16_t> samples) {
  std::vector<float> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(),
                 [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
  return out;
}

// One loaded recognizer of the library, of either kind; released with it.
class SherpaModel {
 public:
  static std::unique_ptr<SherpaModel> load(const NeuralModel& model) {
    auto loaded = std::unique_ptr<SherpaModel>(new SherpaModel(model.kind));
    const auto path = [&](const char* role) { return model.file(role).c_str(); };
    if (model.kind == ModelKind::Moonshine) {
      SherpaOnnxOfflineRecognizerConfig config{};
      config.feat_config.sample_rate = kSampleRate;
      config.feat_config.feature_dim = 80;
      config.model_config.moonshine.preprocessor = path("preprocessor");
      config.model_config.moonshine.encoder = path("encoder");
      config.model_config.moonshine.uncached_decoder = path("uncachedDecoder");
      config.model_config.moonshine.cached_decoder = path("cachedDecoder");
      config.model_config.tokens = path("tokens");
      config.model_config.num_threads = decoding_threads();
      config.model_config.provider = "cpu";
      config.decoding_method = "greedy_search";
      loaded->offline_ = SherpaOnnxCreateOfflineRecognizer(&config);
      if (loaded->offline_ == nullptr) return nullptr;
    } else {
      SherpaOnnxOnlineRecognizerConfig config{};
      config.feat_config.sample_rate = kSampleRate;
      config.feat_config.feature_dim = 80;
      config.model_config.transducer.encoder = path("encoder");
      config.model_config.transducer.decoder = path("decoder");
      config.model_config.transducer.joiner = path("joiner");
      config.model_config.tokens = path("tokens");
      config.model_config.num_threads = decoding_threads();
      config.model_config.provider = "cpu";
      config.decoding_method = "greedy_search";
      loaded->online_ = SherpaOnnxCreateOnlineRecognizer(&config);
      if (loaded->online_ == nullptr) return nullptr;
    }
    return loaded;
  }

  SherpaModel(const SherpaModel&) = delete;
  SherpaModel& operator=(const SherpaModel&) = delete;
  ~SherpaModel() {
    if (offline_ != nullptr) SherpaOnnxDestroyOfflineRecognizer(offline_);
    if (online_ != nullptr) SherpaOnnxDestroyOnlineRecognizer(online_);
  }

  ModelKind kind() const { return kind_; }

  // Moonshine: the text of one decode of `audio`.
  std::string decode_whole(const std::vector<float>& audio) const {
    if (audio.size() < kShortestUtteranceSamples) return {};
    const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(offline_);
    SherpaOnnxAcceptWaveformOffline(stream, kSampleRate, audio.data(),
                                    static_cast<std::int32_t>(audio.size()));
    SherpaOnnxDecodeOfflineStream(offline_, stream);
    const SherpaOnnxOfflineRecognizerResult* result = SherpaOnnxGetOfflineStreamResult(stream);
    std::string text = result != nullptr ? trimmed(result->text) : std::string();
    if (result != nullptr) SherpaOnnxDestroyOfflineRecognizerResult(result);
    SherpaOnnxDestroyOfflineStream(stream);
    return text;
  }

  const SherpaOnnxOnlineRecognizer* online() const { return online_; }

 private:
  explicit SherpaModel(ModelKind kind) : kind_(kind) {}

  const ModelKind kind_;
  const SherpaOnnxOfflineRecognizer* offline_ = nullptr;
  const SherpaOnnxOnlineRecognizer* online_ = nullptr;
};

// A streaming transducer's stream for one capture; released with it.
class OnlineStream {
 public:
  explicit OnlineStream(const SherpaOnnxOnlineRecognizer* recognizer)
      : recognizer_(recognizer), stream_(SherpaOnnxCreateOnlineStream(recognizer)) {}
  OnlineStream(const OnlineStream&) = delete;
  OnlineStream& operator=(const OnlineStream&) = delete;
  ~OnlineStream() { SherpaOnnxDestroyOnlineStream(stream_); }

  // Feeds `audio` and decodes every chunk that is complete; the text so far.
  std::string feed(const std::vector<float>& audio) {
    if (!audio.empty()) {
      SherpaOnnxOnlineStreamAcceptWaveform(stream_, kSampleRate, audio.data(),
                                           static_cast<std::int32_t>(audio.size()));
    }
    while (SherpaOnnxIsOnlineStreamReady(recognizer_, stream_) != 0) {
      SherpaOnnxDecodeOnlineStream(recognizer_, stream_);
    }
    const SherpaOnnxOnlineRecognizerResult* result =
        SherpaOnnxGetOnlineStreamResult(recognizer_, stream_);
    std::string text = result != nullptr ? trimmed(result->text) : std::string();
    if (result != nullptr) SherpaOnnxDestroyOnlineRecognizerResult(result);
    return text;
  }

  // The end of the audio: the last frames decoded, the final text.
  std::string finish() {
    const std::vector<float> tail(kTailPaddingSamples, 0.0f);
    SherpaOnnxOnlineStreamAcceptWaveform(stream_, kSampleRate, tail.data(),
                                         static_cast<std::int32_t>(tail.size()));
    SherpaOnnxOnlineStreamInputFinished(stream_);
    return feed({});
  }

 private:
  const SherpaOnnxOnlineRecognizer* recognizer_;
  const SherpaOnnxOnlineStream* stream_;
};

// The loaded model's decoding thread, serving one capture at a time in the order they came.
class NeuralEngine final : public SpeechRecognizer {
 public:
  // The loading thread hands the model over in a shared pointer (a job must be copyable); the
  // engine is its only owner from then on.
  NeuralEngine(std::shared_ptr<SherpaModel> model, PostToMain post_main)
      : model_(std::move(model)), post_main_(std::move(post_main)) {
    thread_ = std::thread([this] { run(); });
  }

  ~NeuralEngine() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shutting_down_ = true;
      for (const auto& task : tasks_) task->request().cancel();
      if (current_) current_->request().cancel();
    }
    wake_.notify_one();
    thread_.join();
  }

  bool is_available() const override { return true; }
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
  void run() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return shutting_down_ || !tasks_.empty(); });
        if (shutting_down_) return;
        current_ = std::move(tasks_.front());
        tasks_.pop_front();
      }
      if (model_->kind() == ModelKind::Moonshine) {
        decode_whole(*current_);
      } else {
        decode_streaming(*current_);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      current_.reset();
    }
  }

  // Moonshine: the audio is kept whole; a partial decodes all of it so far.
  void decode_whole(BufferedTask& task) {
    std::vector<float> audio;
    std::size_t decoded_up_to = 0;
    std::size_t spacing = kPartialEverySamples;
    std::string last_partial;
    for (;;) {
      TakenAudio taken = task.request().take();
      if (taken.canceled) return;
      const std::vector<float> more = to_float(taken.samples);
      audio.insert(audio.end(), more.begin(), more.end());
      if (taken.ended) {
        deliver(task, RecognitionResult{model_->decode_whole(audio), true});
        return;
      }
      if (task.request().partial_results() && audio.size() - decoded_up_to >= spacing) {
        decoded_up_to = audio.size();
        const auto began = std::chrono::steady_clock::now();
        std::string partial = model_->decode_whole(audio);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        spacing = std::max(
            kPartialEverySamples,
            static_cast<std::size_t>(took.count() * kPartialSpacingPerDecodeTime * kSampleRate));
        if (!partial.empty() && partial != last_partial) {
          last_partial = partial;
          deliver(task, RecognitionResult{std::move(partial), false});
        }
      }
    }
  }

  void decode_streaming(BufferedTask& task) {
    OnlineStream stream(model_->online());
    std::string last_partial;
    for (;;) {
      TakenAudio taken = task.request().take();
      if (taken.canceled) return;
      std::string text = without_shouting(stream.feed(to_float(taken.samples)));
      if (taken.ended) {
        deliver(task, RecognitionResult{without_shouting(stream.finish()), true});
        return;
      }
      if (task.request().partial_results() && !text.empty() && text != last_partial) {
        last_partial = text;
        deliver(task, RecognitionResult{std::move(text), false});
      }
    }
  }

  void deliver(const BufferedTask& task, RecognitionResult result) {
    post_main_([handler = task.handler(), canceled = task.canceled(), result = std::move(result)] {
      if (!canceled->load()) handler(result, std::nullopt);
    });
  }

  const std::shared_ptr<SherpaModel> model_;
  const PostToMain post_main_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<BufferedTask>> tasks_;
  std::shared_ptr<BufferedTask> current_;
  bool shutting_down_ = false;
  std::thread thread_;
};

// A capture's request while the model is loading: its audio is kept until the recognizer that
// will decode it is known, then handed over, and everything after goes straight through.
class PendingRequest final : public RecognitionRequest {
 public:
  void append_audio(std::span<const std::int16_t> samples) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inner_) {
      inner_->append_audio(samples);
    } else if (!ended_) {
      kept_.insert(kept_.end(), samples.begin(), samples.end());
    }
  }

  void end_audio() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (inner_) {
      inner_->end_audio();
    } else {
      ended_ = true;
    }
  }

  void hand_over(std::shared_ptr<RecognitionRequest> inner) {
    std::lock_guard<std::mutex> lock(mutex_);
    inner->append_audio(kept_);
    std::vector<std::int16_t>().swap(kept_);
    if (ended_) inner->end_audio();
    inner_ = std::move(inner);
  }

 private:
  std::mutex mutex_;
  std::vector<std::int16_t> kept_;
  bool ended_ = false;
  std::shared_ptr<RecognitionRequest> inner_;
};

// Its task; everything here runs on the main queue.
class PendingTask final : public RecognitionTask {
 public:
  void cancel() override {
    canceled_ = true;
    if (inner_) inner_->cancel();
  }
  bool canceled() const { return canceled_; }
  void hand_over(std::shared_ptr<RecognitionTask> inner) { inner_ = std::move(inner); }

 private:
  bool canceled_ = false;
  std::shared_ptr<RecognitionTask> inner_;
};

// Why a trial load failed, from the child's wait status.
std::string trial_failure(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = sigabbrev_np(signal);
    return "loading it ended the process with signal " +
           (name != nullptr ? "SIG" + std::string(name) : std::to_string(signal));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
    return "the recognizer library could not load it";
  }
  return "loading it ended the process with status " + std::to_string(WEXITSTATUS(status));
}

// Loads the publisher-layout model in `dir` in a child process, this program started again
// with kProbeModelOption; its standard streams go nowhere.
Status trial_load(const NeuralModel& model) {
  const std::string fail_prefix = "The speech model in " + model.dir.string() + " cannot be used: ";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                     fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  std::string program = "thumbdeck-stt";
  std::string option = kProbeModelOption;
  std::string dir = model.dir.string();
  char* argv[] = {program.data(), option.data(), dir.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return make_error(fail_prefix + "a trial load could not be started (" + std::strerror(spawned) +
                      ").");
  }
  const auto deadline = std::chrono::steady_clock::now() + kTrialLoadLimit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return make_error(fail_prefix + "its trial load was lost.");
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return make_error(fail_prefix + "loading it did not finish within " +
                        std::to_string(kTrialLoadLimit.count()) + " seconds.");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return make_error(fail_prefix + trial_failure(status) + ".");
}

// The checks before a load, on the loading thread. A managed folder is verified against its
// manifest again here, and loaded from what that verification saw.
Result<NeuralModel> checked(NeuralModel model) {
  if (model.vouched) {
    TD_TRY_ASSIGN(const speech_models::ModelManifest manifest,
                  speech_models::verify_model(model.dir));
    model.kind = manifest.kind;
    model.files.clear();
    for (const speech_models::ModelFile& file : manifest.files) {
      model.files[file.role] = model.dir / file.name;
    }
    return model;
  }
  TD_TRY(check_publisher_model(model));
  TD_TRY(trial_load(model));
  return model;
}

class NeuralRecognizer final : public SpeechRecognizer {
 public:
  NeuralRecognizer(NeuralModel model, PostToMain post_main, MessageSink& out,
                   MakeFallback make_fallback)
      : post_main_(std::move(post_main)), out_(out), make_fallback_(std::move(make_fallback)) {
    post_main_([&out, label = model.label] { out.emit("recognizer", "model", label); });
    std::weak_ptr<NeuralRecognizer*> weak = self_;
    loader_ = std::thread([weak, post = post_main_, model = std::move(model)]() mutable {
      const std::string dir = model.dir.string();
      Result<NeuralModel> ready = checked(std::move(model));
      std::shared_ptr<SherpaModel> loaded;
      std::string failure;
      if (!ready) {
        failure = ready.error();
      } else {
        loaded = SherpaModel::load(*ready);
        if (!loaded) failure = "The speech model in " + dir + " could not be loaded.";
      }
      post([weak, loaded, failure] {
        if (const auto self = weak.lock()) (*self)->settle(loaded, failure);
      });
    });
  }

  ~NeuralRecognizer() override {
    self_.reset();
    loader_.join();
  }

  bool is_available() const override {
    if (state_ == State::Fallback) return fallback_ != nullptr && fallback_->is_available();
    return true;
  }
  bool supports_on_device_recognition() const override { return true; }

  std::shared_ptr<RecognitionRequest> make_request(bool report_partial_results,
                                                   bool /*requires_on_device*/) override {
    partial_results_ = report_partial_results;
    return std::make_shared<PendingRequest>();
  }

  std::shared_ptr<RecognitionTask> start_task(std::shared_ptr<RecognitionRequest> request,
                                              ResultHandler handler) override {
    Waiting waiting{std::static_pointer_cast<PendingRequest>(request),
                    std::make_shared<PendingTask>(), std::move(handler), partial_results_};
    auto task = waiting.task;
    if (state_ == State::Loading) {
      waiting_.push_back(std::move(waiting));
    } else {
      hand_over(waiting);
    }
    return task;
  }

 private:
  enum class State { Loading, Neural, Fallback };

  struct Waiting {
    std::shared_ptr<PendingRequest> request;
    std::shared_ptr<PendingTask> task;
    ResultHandler handler;
    bool partial_results = true;
  };

  // On the main queue, once: the model is loaded, or it failed and the basic recognizer takes
  // over.
  void settle(const std::shared_ptr<SherpaModel>& loaded, const std::string& failure) {
    if (loaded) {
      engine_ = std::make_unique<NeuralEngine>(loaded, post_main_);
      state_ = State::Neural;
    } else {
      out_.emit("error", "message", failure);
      out_.emit("recognizer", "model", kBasicRecognizerLabel);
      fallback_ = make_fallback_();
      state_ = State::Fallback;
    }
    for (const Waiting& waiting : waiting_) hand_over(waiting);
    waiting_.clear();
  }

  void hand_over(const Waiting& waiting) {
    if (waiting.task->canceled()) return;
    SpeechRecognizer* target = engine_ ? engine_.get() : fallback_.get();
    if (target == nullptr) {
      waiting.handler(std::nullopt, std::string("no speech recognizer is available"));
      return;
    }
    auto inner = target->make_request(waiting.partial_results, true);
    waiting.request->hand_over(inner);
    waiting.task->hand_over(target->start_task(inner, waiting.handler));
  }

  const PostToMain post_main_;
  MessageSink& out_;
  const MakeFallback make_fallback_;
  State state_ = State::Loading;
  bool partial_results_ = true;
  std::vector<Waiting> waiting_;
  std::unique_ptr<NeuralEngine> engine_;
  std::unique_ptr<SpeechRecognizer> fallback_;
  std::shared_ptr<NeuralRecognizer*> self_ = std::make_shared<NeuralRecognizer*>(this);
  std::thread loader_;
};

}  // namespace

std::unique_ptr<SpeechRecognizer> make_neural_recognizer(NeuralModel model, PostToMain post_main,
                                                         MessageSink& out,
                                                         MakeFallback make_fallback) {
  return std::make_unique<NeuralRecognizer>(std::move(model), std::move(post_main), out,
                                            std::move(make_fallback));
}

int probe_model(const std::filesystem::path& dir) {
  const std::optional<NeuralModel> model = find_publisher_model(dir);
  if (!model || !check_publisher_model(*model)) return 1;
  // Loaded is all the trial asks; the model is left to the process's end, so that nothing
  // the library does while tearing down can turn a good load into a failed trial.
  std::unique_ptr<SherpaModel> loaded = SherpaModel::load(*model);
  if (!loaded) return 1;
  static_cast<void>(loaded.release());
  return 0;
}

}  // namespace thumbdeck::stt
