/*
 * Captures microphone audio from the PulseAudio server into a caller's tap, and checks whether the
 * server refuses this client. PulseAudioEngine owns the tap and its mutex. Its start builds a
 * PulseCapture, whose open connects a context and a record stream on a threaded main loop and
 * waits for each to become ready. From then on, the loop thread's read callback cuts the audio
 * into fixed fragments for the tap. stop destroys the capture, which hands any part fragment to
 * the tap before tearing down, so a tap removed only after stop still gets the tail.
 * PulseAuthorizer answers at once and asks the server only for the microphone status.
 */
#include "stt/linux/pulse_audio.h"

#include <pulse/pulseaudio.h>

#include <mutex>
#include <string>
#include <vector>

namespace thumbdeck::stt {
namespace {

constexpr const char* kClientName = "thumbdeck-stt";
// Bounds both the wait in connect_locked and the probe in server_refuses_access; pa_usec_t counts
// microseconds, so this is 3,000,000.
constexpr pa_usec_t kConnectTimeout = 3 * PA_USEC_PER_SEC;

std::string context_error(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// One capture: main loop, connection and record stream, created by start and gone at stop.
class PulseCapture {
 public:
  PulseCapture(std::mutex& tap_mutex, AudioTap& tap, std::function<void(std::string)> on_failure)
      : tap_mutex_(tap_mutex), tap_(tap), on_failure_(std::move(on_failure)) {}

  // close checks loop_ first, so the destructor also releases whatever a failed open left half
  // built.
  ~PulseCapture() { close(); }

  // Each early return leaves the objects made so far in place for close to release. Failures seen
  // before opened_ is set come back only through this Status, never through on_failure_.
  Status open() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return Error{"could not create the audio main loop"};
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), kClientName);
    if (context_ == nullptr) return Error{"could not create the audio server context"};
    pa_context_set_state_callback(context_, &PulseCapture::on_context_state, this);
    // This only starts the connection; the state callback, run on the loop thread once it starts,
    // reports progress, and connect_locked waits for the outcome.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return Error{context_error(context_)};
    }
    if (pa_threaded_mainloop_start(loop_) < 0) return Error{"could not start the capture thread"};
    // connect_locked and record_locked need the loop lock held: pa_threaded_mainloop_wait releases
    // it while waiting so the callbacks can run, and retakes it before returning.
    pa_threaded_mainloop_lock(loop_);
    Status status = connect_locked();
    if (status) status = record_locked();
    if (status) opened_ = true;
    pa_threaded_mainloop_unlock(loop_);
    return status;
  }

  void close() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    // Set under the lock so that state callbacks raised by the disconnects below do not report the
    // shutdown as a failure.
    closing_ = true;
    if (stream_ != nullptr) {
      // Clearing the callbacks first keeps the loop thread from reading more audio or calling into
      // this object while it is torn down.
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
    }
    // Samples short of a whole fragment go to the tap here, so the end of an utterance is kept; if
    // the tap was already removed they are dropped.
    flush_locked();
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
    }
    // The unlock must come first: stopping joins the loop thread, which may be waiting for this
    // lock.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    if (stream_ != nullptr) pa_stream_unref(stream_);
    if (context_ != nullptr) pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
    // With all three null, a second close, as from the destructor after stop, returns at once.
    stream_ = nullptr;
    context_ = nullptr;
    loop_ = nullptr;
  }

 private:
  // Loops until the context is ready, fails, or the timer fires; on_context_state and on_timeout
  // signal the loop to end each wait. The timer is freed on both paths so it does not fire once
  // the wait is over.
  Status connect_locked() {
    pa_time_event* timer =
        pa_context_rttime_new(context_, pa_rtclock_now() + kConnectTimeout, &on_timeout, this);
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state) || timed_out_) {
        if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
        return Error{timed_out_ ? std::string("Timeout") : context_error(context_)};
      }
      pa_threaded_mainloop_wait(loop_);
    }
    if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return {};
  }

  Status record_locked() {
    // Signed 16-bit little-endian mono at kSampleRate, the format the tap receives.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(kSampleRate), 1};
    stream_ = pa_stream_new(context_, "dictation", &spec, nullptr);
    if (stream_ == nullptr) return Error{context_error(context_)};
    pa_stream_set_state_callback(stream_, &PulseCapture::on_stream_state, this);
    pa_stream_set_read_callback(stream_, &PulseCapture::on_read, this);
    pa_buffer_attr attr{};
    // All bits set asks the server for its default maximum buffer.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // In bytes: with kSampleRate 16000, 1600 samples of 2 bytes give 3200, which
    // PA_STREAM_ADJUST_LATENCY asks the server to use as the size of each push.
    attr.fragsize = kFragmentSamples * sizeof(std::int16_t);
    if (pa_stream_connect_record(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      return Error{context_error(context_)};
    }
    // The stream's state callback signals on each change; on failure stream_ is kept so close can
    // unref it.
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return {};
      if (!PA_STREAM_IS_GOOD(state)) return Error{context_error(context_)};
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // Hands over whole fragments; the rest waits for more audio (or for the stop).
  void on_data(const void* data, std::size_t bytes) {
    // Runs on the loop thread. Example: 500 samples left over plus a push of 3200 bytes (1600
    // samples) make 2100; one 1600-sample fragment goes to the tap and the last 500 stay in
    // pending_.
    const auto* samples = static_cast<const std::int16_t*>(data);
    pending_.insert(pending_.end(), samples, samples + bytes / sizeof(std::int16_t));
    std::size_t offset = 0;
    while (pending_.size() - offset >= static_cast<std::size_t>(kFragmentSamples)) {
      deliver(std::span<const std::int16_t>(pending_.data() + offset, kFragmentSamples));
      offset += kFragmentSamples;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  void flush_locked() {
    if (!pending_.empty()) deliver(pending_);
    pending_.clear();
  }

  void deliver(std::span<const std::int16_t> samples) {
    // The tap is installed and removed from other threads; the lock keeps it from changing
    // mid-call, and an empty tap drops the samples.
    std::lock_guard<std::mutex> lock(tap_mutex_);
    if (tap_) tap_(samples);
  }

  // Reports only the first failure, none during close, and none before open has finished, because
  // open returns those itself. It runs on the loop thread, so on_failure_ is called there.
  void fail(std::string description) {
    if (closing_ || failed_) return;
    failed_ = true;
    if (opened_ && on_failure_) on_failure_(std::move(description));
  }

  static void on_context_state(pa_context* context, void* self_ptr) {
    auto* self = static_cast<PulseCapture*>(self_ptr);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) self->fail(context_error(context));
    // Wakes the pa_threaded_mainloop_wait in connect_locked so it rechecks the state.
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void on_stream_state(pa_stream* stream, void* self_ptr) {
    auto* self = static_cast<PulseCapture*>(self_ptr);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
      self->fail(context_error(self->context_));
    }
    // Wakes the wait in record_locked for the same reason.
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void on_read(pa_stream* stream, std::size_t /*length*/, void* self_ptr) {
    auto* self = static_cast<PulseCapture*>(self_ptr);
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Drains everything the server has buffered in one callback. Every peek, hole included, is
    // followed by a drop to move past it; a peek error or an empty peek ends this round, and the
    // next read callback resumes.
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &bytes) < 0) return;
      if (bytes == 0) return;
      if (data != nullptr) self->on_data(data, bytes);  // null data: a hole, nothing to hand on
      pa_stream_drop(stream);
    }
  }

  static void on_timeout(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                         const struct timeval* /*tv*/, void* self_ptr) {
    auto* self = static_cast<PulseCapture*>(self_ptr);
    // Runs on the loop thread while it holds the lock, so connect_locked sees the flag after its
    // wait returns.
    self->timed_out_ = true;
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  // Both belong to PulseAudioEngine, which declares capture_ after them, so the capture is
  // destroyed first and its close can still deliver to the tap.
  std::mutex& tap_mutex_;
  AudioTap& tap_;
  std::function<void(std::string)> on_failure_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  // Samples short of a whole fragment, carried over between pushes.
  std::vector<std::int16_t> pending_;
  // opened_ gates failure reports, closing_ silences them during close, failed_ limits them to
  // one, and the connect timer sets timed_out_.
  bool opened_ = false;
  bool closing_ = false;
  bool failed_ = false;
  bool timed_out_ = false;
};

class PulseAudioEngine final : public AudioEngine {
 public:
  ~PulseAudioEngine() override { stop(); }

  Status install_tap(AudioTap tap) override {
    std::lock_guard<std::mutex> lock(tap_mutex_);
    // One consumer at a time: remove_tap has to run before another tap can go in.
    if (tap_) return Error{"a tap is already installed on the input"};
    tap_ = std::move(tap);
    return {};
  }

  void remove_tap() override {
    std::lock_guard<std::mutex> lock(tap_mutex_);
    tap_ = nullptr;
  }

  Status start(std::function<void(std::string)> on_failure) override {
    // Starting while already running succeeds without change, and the new on_failure is discarded.
    if (capture_) return {};
    auto capture = std::make_unique<PulseCapture>(tap_mutex_, tap_, std::move(on_failure));
    Status opened = capture->open();
    if (!opened) return opened;  // the capture closes itself on the way out
    capture_ = std::move(capture);
    return {};
  }

  // Destroying the capture runs close, which delivers the last part fragment; remove the tap after
  // stop to receive it.
  void stop() override { capture_.reset(); }

  bool is_running() const override { return capture_ != nullptr; }

 private:
  std::mutex tap_mutex_;
  AudioTap tap_;
  std::unique_ptr<PulseCapture> capture_;
};

// Connects once to learn whether the server lets this client in.
bool server_refuses_access() {
  // A plain main loop run on this thread is enough for one blocking check; if the loop or the
  // context cannot be made, the answer is not refused.
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), kClientName);
  bool refused = false;
  if (context != nullptr &&
      pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const pa_usec_t deadline = pa_rtclock_now() + kConnectTimeout;
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        const int error = pa_context_errno(context);
        // Only access and auth-key errors count as refusal; no server or any other failure leaves
        // the microphone authorized.
        refused = error == PA_ERR_ACCESS || error == PA_ERR_AUTHKEY;
        break;
      }
      // A connection still pending at the deadline is not treated as refusal.
      if (pa_rtclock_now() > deadline) break;
      // Each round waits at most 100 ms (the argument is in microseconds), so the deadline is
      // checked regularly.
      pa_mainloop_prepare(loop, 100 * 1000);
      pa_mainloop_poll(loop);
      pa_mainloop_dispatch(loop);
    }
    pa_context_disconnect(context);
  } else if (context != nullptr) {
    const int error = pa_context_errno(context);
    refused = error == PA_ERR_ACCESS || error == PA_ERR_AUTHKEY;
  }
  if (context != nullptr) pa_context_unref(context);
  pa_mainloop_free(loop);
  return refused;
}

class PulseAuthorizer final : public Authorizer {
 public:
  // done runs synchronously, before this returns.
  void request_speech_authorization(std::function<void(SpeechAuthorization)> done) override {
    done(SpeechAuthorization::Authorized);  // on-device model: nothing to ask
  }

  MicrophoneAuthorization microphone_status() override {
    // Connects to the server on every call, so this can block for up to kConnectTimeout.
    return server_refuses_access() ? MicrophoneAuthorization::Denied
                                   : MicrophoneAuthorization::Authorized;
  }

  // done runs synchronously with true.
  void request_microphone_access(std::function<void(bool)> done) override { done(true); }
};

}  // namespace

std::unique_ptr<AudioEngine> make_pulse_audio_engine() {
  return std::make_unique<PulseAudioEngine>();
}

std::unique_ptr<Authorizer> make_pulse_authorizer() { return std::make_unique<PulseAuthorizer>(); }

}  // namespace thumbdeck::stt
