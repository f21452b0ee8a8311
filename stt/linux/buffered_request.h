// A capture's audio on its way to a recognizer's decoding thread: the capture thread appends,
// the decoding thread takes everything there is whenever it is ready for more. Nothing is lost
// while the decoder is busy or still loading its model.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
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

}  // namespace thumbdeck::stt
