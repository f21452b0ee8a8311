// A capture's audio on its way to a recognizer's decoding thread: the capture thread appends,
// the decoding thread takes everything there is whenever it is ready for more. Nothing is lost
// while the decoder is busy or still loading its model.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "stt/speech_platform.h"

namespace thumbdeck::stt {

struct TakenAudio {
  std::vector<std::int16_t> samples;
  bool ended = false;
  bool canceled = false;
};

class BufferedRequest final : public RecognitionRequest {
 public:
  explicit BufferedRequest(bool partial_results) : partial_results_(partial_results) {}

  void append_audio(std::span<const std::int16_t> samples) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ended_) return;
      pending_.insert(pending_.end(), samples.begin(), samples.end());
    }
    wake_.notify_one();
  }

  void end_audio() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    wake_.notify_one();
  }

  void cancel() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      canceled_ = true;
    }
    wake_.notify_one();
  }

  // Waits for audio, the end of it, or a cancel; takes all the audio there is.
  TakenAudio take() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return canceled_ || ended_ || !pending_.empty(); });
    TakenAudio taken;
    taken.samples.swap(pending_);
    taken.ended = ended_;
    taken.canceled = canceled_;
    return taken;
  }

  bool partial_results() const { return partial_results_; }

 private:
  const bool partial_results_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::int16_t> pending_;
  bool ended_ = false;
  bool canceled_ = false;
};

// A capture's recognition task on a decoding thread of the recognizer's own: it holds the
// capture's audio and result handler; cancelling stops the audio and raises the flag every
// delivery checks first.
class BufferedTask final : public RecognitionTask {
 public:
  BufferedTask(std::shared_ptr<BufferedRequest> request, ResultHandler handler)
      : request_(std::move(request)), handler_(std::move(handler)) {}

  // Runs on the main queue, as do the deliveries checking the flag.
  void cancel() override {
    canceled_->store(true);
    request_->cancel();
  }

  BufferedRequest& request() { return *request_; }
  const ResultHandler& handler() const { return handler_; }
  std::shared_ptr<std::atomic<bool>> canceled() const { return canceled_; }

 private:
  std::shared_ptr<BufferedRequest> request_;
  ResultHandler handler_;
  std::shared_ptr<std::atomic<bool>> canceled_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace thumbdeck::stt
