// The speech helper's protocol core on a scripted platform: which messages each sequence of
// commands, authorization answers, recognizer results and audio failures produces.
#include "stt/dictation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_speech_platform.h"
#include "stt/line_protocol.h"
#include "stt/main_queue.h"
#include "stt/message_writer.h"

namespace thumbdeck::stt {
namespace {

using testing::FakeAudioEngine;
using testing::FakeAuthorizer;
using testing::FakeRecognizer;

// Records each message as "type:value" and drops the key, so expectations are plain strings such
// as "status:listening", or "final:" for an empty final.
struct RecordingSink final : MessageSink {
  void emit(std::string_view type, std::string_view key, std::string_view value) override {
    (void)key;
    lines.push_back(std::string(type) + ":" + std::string(value));
  }
  std::vector<std::string> lines;
};

// The helper with fakes in place of the platform; the test thread is the main queue.
struct Rig {
  // Each fake is reached through a raw pointer taken before its unique_ptr moves into the
  // platform; the object does not move with the pointer, so steps can still drive it once
  // Dictation holds the platform.
  explicit Rig(bool with_recognizer = true) {
    SpeechPlatform platform;
    // Without a recognizer the pointer stays null, so only steps that never touch r.recognizer can
    // run on such a rig.
    if (with_recognizer) {
      auto owned = std::make_unique<FakeRecognizer>();
      recognizer = owned.get();
      platform.recognizer = std::move(owned);
    }
    auto owned_audio = std::make_unique<FakeAudioEngine>();
    audio = owned_audio.get();
    platform.audio = std::move(owned_audio);
    auto owned_auth = std::make_unique<FakeAuthorizer>();
    auth = owned_auth.get();
    platform.authorizer = std::move(owned_auth);
    // Dictation is given the queue's poster; work posted through it waits until a test calls
    // run_pending.
    dictation = std::make_unique<Dictation>(std::move(platform), sink, queue.poster());
  }
  MainQueue queue;
  RecordingSink sink;
  FakeRecognizer* recognizer = nullptr;
  FakeAudioEngine* audio = nullptr;
  FakeAuthorizer* auth = nullptr;
  // Declared last, so it is destroyed before the queue and sink it was given.
  std::unique_ptr<Dictation> dictation;
};

using Step = std::function<void(Rig&)>;

Step start() {
  return [](Rig& r) { r.dictation->start(); };
}
Step stop() {
  return [](Rig& r) { r.dictation->stop(); };
}
// The task index counts start_task calls on this rig: 0 is the first capture's task, 1 the
// second's.
Step partial(std::size_t task, std::string text) {
  return [=](Rig& r) { r.recognizer->deliver(task, RecognitionResult{text, false}, std::nullopt); };
}
Step final_text(std::size_t task, std::string text) {
  return [=](Rig& r) { r.recognizer->deliver(task, RecognitionResult{text, true}, std::nullopt); };
}
// No result, only an error text, as a recognizer reports a failed task.
Step recognizer_error(std::size_t task) {
  return [=](Rig& r) { r.recognizer->deliver(task, std::nullopt, std::string("no speech")); };
}
Step audio_breaks(std::string description) {
  return [=](Rig& r) { r.audio->break_capture(description); };
}

// setup runs once on a fresh rig before the first step; expected is the whole list of sink lines,
// in order.
struct Case {
  const char* name;
  std::function<void(Rig&)> setup;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

void nothing(Rig&) {}

TEST(DictationCore, MessagesForEachSequence) {
  const std::vector<Case> cases = {
      {"stop while idle answers an empty final and nothing else", nothing, {stop()}, {"final:"}},
      {"a second start while capturing is ignored",
       nothing,
       {start(), start()},
       {"status:listening"}},
      {"a capture: partials while speaking, the final after stop, then stopped",
       nothing,
       {start(), partial(0, "he was"), partial(0, "he was not"), stop(),
        final_text(0, "he was not ill disposed")},
       {"status:listening", "partial:he was", "partial:he was not", "final:he was not ill disposed",
        "status:stopped"}},
      {"a recognizer error after stop gives stopped without a final",
       nothing,
       {start(), partial(0, "he"), stop(), recognizer_error(0)},
       {"status:listening", "partial:he", "status:stopped"}},
      {"a result that is final and an error writes the text, then stops",
       nothing,
       {start(),
        [](Rig& r) {
          // A non-final result carrying an error: the text goes out as a partial and the capture
          // stops with no final line.
          r.recognizer->deliver(0, RecognitionResult{"cut", false}, std::string("lost"));
        }},
       {"status:listening", "partial:cut", "status:stopped"}},
      {"the recognizer may finish on its own while capturing",
       nothing,
       {start(), final_text(0, "done")},
       {"status:listening", "final:done", "status:stopped"}},
      {"an engine that fails to start: error, stopped, and the next start works",
       [](Rig& r) { r.audio->start_error = "Connection refused"; },
       {start(), start()},
       {"error:audio engine failed: Connection refused", "status:stopped", "status:listening"}},
      {"the audio server going away while capturing ends the capture",
       nothing,
       {start(), audio_breaks("Connection terminated"), stop()},
       {"status:listening", "error:audio engine failed: Connection terminated", "status:stopped",
        "final:"}},
      {"a recognizer that reports itself unavailable",
       [](Rig& r) { r.recognizer->available = false; },
       {start()},
       {"status:unavailable"}},
      {"speech recognition denied",
       [](Rig& r) { r.auth->speech = SpeechAuthorization::Denied; },
       {start()},
       {"status:denied"}},
      {"speech recognition restricted or undetermined reads as unavailable",
       [](Rig& r) { r.auth->speech = SpeechAuthorization::Restricted; },
       {start(), [](Rig& r) { r.auth->speech = SpeechAuthorization::NotDetermined; }, start()},
       {"status:unavailable", "status:unavailable"}},
      {"microphone denied or restricted",
       [](Rig& r) { r.auth->microphone = MicrophoneAuthorization::Denied; },
       {start(), [](Rig& r) { r.auth->microphone = MicrophoneAuthorization::Restricted; }, start()},
       {"status:denied", "status:denied"}},
      {"microphone never asked: refusing the prompt",
       [](Rig& r) {
         // Microphone status not yet decided, so start asks; the fake then answers the prompt with
         // grant_when_asked.
         r.auth->microphone = MicrophoneAuthorization::NotDetermined;
         r.auth->grant_when_asked = false;
       },
       {start()},
       {"status:denied"}},
      {"microphone never asked: granting the prompt",
       [](Rig& r) { r.auth->microphone = MicrophoneAuthorization::NotDetermined; },
       {start()},
       {"status:listening"}},
      {"start while finishing begins a new capture; the old task's final ends the current one",
       nothing,
       {start(), stop(), start(), final_text(0, "first"), final_text(1, "second")},
       {"status:listening", "status:listening", "final:first", "status:stopped"}},
  };

  // Each case gets its own rig; running the queue after every step makes posted work, such as
  // authorization answers, happen between steps in the listed order.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.setup(rig);
    for (const Step& step : c.steps) {
      step(rig);
      rig.queue.run_pending();
    }
    EXPECT_EQ(rig.sink.lines, c.expected);
    // No start in any case found a tap still installed, so each capture removed its tap before the
    // next one installed its own.
    EXPECT_EQ(rig.audio->taps_refused, 0);
  }
}

// "stop" arriving before the authorization answers (the page's permission check sends "start"
// and "stop" back to back): the capture that answer would begin never starts, so no audio is
// taken after the stop; a refusal is still reported.
TEST(DictationCore, StopBeforeTheAuthorizationAnswersStartsNoCapture) {
  // hold_prompt keeps the microphone prompt open until a step calls answer_prompt.
  const auto prompt_held = [](Rig& r) {
    r.auth->microphone = MicrophoneAuthorization::NotDetermined;
    r.auth->hold_prompt = true;
  };
  const std::vector<Case> cases = {
      {"the speech authorization answer still queued",
       nothing,
       {[](Rig& r) {
         // start and stop run in one step, with no run_pending between them, so stop arrives while
         // the authorization answer is still queued.
         r.dictation->start();
         r.dictation->stop();
       }},
       {"final:"}},
      {"the microphone prompt still open, then granted",
       prompt_held,
       {start(), stop(), [](Rig& r) { r.auth->answer_prompt(true); }},
       {"final:"}},
      {"the microphone prompt still open, then refused",
       prompt_held,
       {start(), stop(), [](Rig& r) { r.auth->answer_prompt(false); }},
       {"final:", "status:denied"}},
      {"a refusal still queued",
       [](Rig& r) { r.auth->speech = SpeechAuthorization::Denied; },
       {[](Rig& r) {
         r.dictation->start();
         r.dictation->stop();
       }},
       {"final:", "status:denied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.setup(rig);
    for (const Step& step : c.steps) {
      step(rig);
      rig.queue.run_pending();
    }
    EXPECT_EQ(rig.sink.lines, c.expected);
    EXPECT_FALSE(rig.dictation->listening());
    EXPECT_FALSE(rig.audio->running);
    EXPECT_FALSE(rig.audio->has_tap());
    // No recognition request was made, so no capture began.
    EXPECT_TRUE(rig.recognizer->requests.empty());

    // The next start asks again and captures.
    rig.auth->hold_prompt = false;
    rig.auth->speech = SpeechAuthorization::Authorized;
    // Cleared so only the next start's lines are compared.
    rig.sink.lines.clear();
    rig.dictation->start();
    rig.queue.run_pending();
    EXPECT_EQ(rig.sink.lines, (std::vector<std::string>{"status:listening"}));
    EXPECT_TRUE(rig.audio->running);
  }
}

// Both starts and the stop are queued before anything runs: the sink gets the stop's empty final,
// then a single listening, and one request shows only the last start captured.
TEST(DictationCore, OnlyTheLastOfSeveralQueuedStartsCaptures) {
  Rig rig;
  rig.dictation->start();
  rig.dictation->stop();
  rig.dictation->start();
  rig.queue.run_pending();
  EXPECT_EQ(rig.sink.lines, (std::vector<std::string>{"final:", "status:listening"}));
  EXPECT_EQ(rig.recognizer->requests.size(), 1u);
  EXPECT_EQ(rig.audio->taps_refused, 0);
}

// Both starts report unavailable, one line each.
TEST(DictationCore, NoRecognizerIsUnavailableOnEveryStart) {
  Rig rig(/*with_recognizer=*/false);
  rig.dictation->start();
  rig.dictation->start();
  rig.queue.run_pending();
  EXPECT_EQ(rig.sink.lines, (std::vector<std::string>{"status:unavailable", "status:unavailable"}));
}

TEST(DictationCore, CaptureFeedsItsOwnRequestAndStopEndsIt) {
  Rig rig;
  rig.dictation->start();
  rig.queue.run_pending();
  ASSERT_TRUE(rig.dictation->listening());
  // Two feeds of 1600 samples reach the first request through the installed tap: 1600 + 1600 =
  // 3200.
  rig.audio->feed(1600);
  rig.audio->feed(1600);
  auto first = rig.recognizer->requests.at(0);
  EXPECT_EQ(first->samples_seen, 3200u);

  // No run_pending follows stop: the request is ended, the engine stopped and the tap removed
  // before stop returns.
  rig.dictation->stop();
  EXPECT_TRUE(first->ended);
  EXPECT_FALSE(rig.audio->running);
  EXPECT_FALSE(rig.audio->has_tap());
  EXPECT_FALSE(rig.dictation->listening());

  // The final ends the capture: the task is canceled, nothing more reaches the page from it.
  rig.recognizer->deliver(0, RecognitionResult{"text", true}, std::nullopt);
  EXPECT_TRUE(rig.recognizer->tasks.at(0)->canceled);
  rig.recognizer->deliver(0, RecognitionResult{"late", true}, std::nullopt);
  EXPECT_EQ(rig.sink.lines.back(), "status:stopped");
}

TEST(DictationCore, LateAudioFailureOfAnEarlierCaptureLeavesTheCurrentOneAlone) {
  Rig rig;
  rig.dictation->start();
  rig.queue.run_pending();
  // Kept before the second start, which replaces the fake's stored callback.
  auto first_capture_failed = rig.audio->failure_callback();
  rig.dictation->stop();
  rig.recognizer->deliver(0, RecognitionResult{"one", true}, std::nullopt);
  rig.dictation->start();
  rig.queue.run_pending();

  // The first capture's callback fires while the second capture runs; after the queue drains, the
  // second is still listening and no error line appears.
  first_capture_failed("Connection terminated");
  rig.queue.run_pending();
  EXPECT_TRUE(rig.dictation->listening());
  EXPECT_EQ(rig.sink.lines, (std::vector<std::string>{"status:listening", "final:one",
                                                      "status:stopped", "status:listening"}));
}

TEST(LineProtocol, TrimsAndMatchesExactly) {
  // Spaces, a tab, a trailing CR and the multi-byte sequences around stop are trimmed; a different
  // case, extra words, or nothing left after trimming give Ignored.
  const std::vector<std::pair<std::string, Command>> cases = {
      {"start", Command::Start},   {"  start\t", Command::Start},
      {"start\r", Command::Start}, {"\xC2\xA0stop\xE2\x80\x83", Command::Stop},
      {"quit", Command::Quit},     {"Start", Command::Ignored},
      {"STOP", Command::Ignored},  {"start now", Command::Ignored},
      {"", Command::Ignored},      {" \r", Command::Ignored},
  };
  for (const auto& [line, command] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(parse_command(trim_line(line)), command);
  }
}

TEST(LineProtocol, ReadsLinesUpToTheLimitAndDropsLongerOnesWhole) {
  struct ReadCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;  // "!" for a line that was too long
  };
  // The limit is 8 bytes: a line of exactly eight is kept, nine or more is too long.
  const std::string at_limit(8, 'a');
  // read_line does not trim, so "stop\r" keeps its CR and a blank line comes back empty; in the
  // fourth case "aaaaaaaabstart" is 14 bytes, so all of it up to its line break is dropped as one
  // "!" and "stop" follows.
  const std::vector<ReadCase> cases = {
      {"short lines, the last without a line break",
       "start\nstop\r\n\nquit",
       {"start", "stop\r", "", "quit"}},
      {"nothing at all", "", {}},
      {"a line exactly at the limit is kept", at_limit + "\n", {at_limit}},
      {"one byte more is dropped whole, and the next line is read as usual",
       at_limit + "b" + "start\nstop\n",
       {"!", "stop"}},
      {"a long line that ends the input", "start" + std::string(100, 'x'), {"!"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.input);
    std::vector<std::string> lines;
    while (const std::optional<InputLine> line = read_line(in, at_limit.size())) {
      lines.push_back(line->too_long ? "!" : line->text);
      if (line->too_long) {
        // A dropped line's text has only a default string's capacity, so its bytes were not kept.
        EXPECT_EQ(line->text.capacity(), std::string().capacity());  // nothing kept of it
      }
    }
    EXPECT_EQ(lines, c.lines);
    // Every case reads its input to the end.
    EXPECT_TRUE(in.eof());
  }
}

TEST(MessageFormat, OneCompactObjectALine) {
  // Quotes and the newline in the value are escaped, and the object ends with one line break.
  const std::string line = format_message("partial", "text", "say \"hi\"\n");
  EXPECT_EQ(line, "{\"type\":\"partial\",\"text\":\"say \\\"hi\\\"\\n\"}\n");
  // Byte 0xFF is not valid UTF-8, so the message becomes an empty string.
  EXPECT_EQ(format_message("final", "text", "\xFF"), "");  // not UTF-8: dropped
}

}  // namespace
}  // namespace thumbdeck::stt
