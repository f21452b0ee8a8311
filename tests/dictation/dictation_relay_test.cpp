// The dictation relay against a scripted child-process seam: what the commands write to the
// helper, which events its output becomes, and how a dead helper is replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "dictation/dictation_commands.h"
#include "dictation/helper_output.h"
#include "platform/fake/fake_process.h"
#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

using fake::FakeChildScript;
using fake::FakeProcessLauncher;

// Tests the dictation relay against a scripted child process. start_dictation spawns the helper
// once and writes "start", stop_dictation writes "stop", and each output line becomes one
// "dictation:message" event whose payload is the trimmed line with its UTF-8 repaired. Events
// gathers these under a mutex and condition variable while the test thread waits.
// wait_for_empty_slot waits until the child slot empties, which happens once the output ends.
// Failure texts, replacing a dead helper, shutdown, helper lookup and HelperOutputLines on its own
// are covered too.
class Events {
 public:
  DictationEmitter emitter() {
    return [this](const std::string& event, const Json& payload) {
      std::lock_guard<std::mutex> lock(mutex_);
      names_.push_back(event);
      payloads_.push_back(payload);
      changed_.notify_all();
    };
  }
  std::vector<Json> payloads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return payloads_;
  }
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
  }
  // Returns false if five seconds pass before count payloads have arrived; the predicate also
  // covers events that arrived before the wait began.
  bool wait_for(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return payloads_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
  std::vector<Json> payloads_;
};

// Polls every 2 ms for up to 5 seconds. The slot empties only after the relay has handled the end
// of the output, so the lines before it have been emitted by then.
bool wait_for_empty_slot(DictationState& state) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (state.lock().child() == nullptr) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

struct Relay {
  DictationState state;
  FakeProcessLauncher launcher;
  Events events;
  std::string lookup_error;
  // A non-empty lookup_error makes the helper lookup fail with that text, so a test can turn the
  // failure on and off between starts.
  DictationServices services{state,
                             launcher,
                             events.emitter(),
                             [this]() -> Result<std::filesystem::path> {
                               if (!lookup_error.empty()) return Error{lookup_error};
                               return std::filesystem::path("/opt/td/thumbdeck-stt");
                             },
                             {}};
};

TEST(DictationRelay, StartSpawnsOnceAndWritesTheCommandWords) {
  Relay relay;
  ASSERT_TRUE(start_dictation(relay.services));
  ASSERT_EQ(relay.launcher.spawns().size(), 1u);
  EXPECT_EQ(relay.launcher.spawns()[0].argv, std::vector<std::string>{"/opt/td/thumbdeck-stt"});
  EXPECT_FALSE(
      relay.launcher.spawns()[0].inherit_standard_error);  // the helper's stderr is dropped

  // A second start while the helper runs returns null and writes another "start" to the same
  // helper instead of spawning.
  const Result<Json> again = start_dictation(relay.services);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->is_null());
  const Result<Json> stopped = stop_dictation(relay.state);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->is_null());
  EXPECT_EQ(relay.launcher.spawns().size(), 1u);
  EXPECT_EQ(relay.launcher.children()[0]->input_so_far(), "start\nstart\nstop\n");
}

TEST(DictationRelay, OutputChunksBecomeOneEventPerLine) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  // Each case feeds its chunks to a fresh helper, ends the output and expects exactly these
  // payloads, in order.
  const std::vector<Case> cases = {
      {"two lines in one chunk, in order",
       {"{\"type\":\"status\",\"state\":\"ready\"}\n{\"type\":\"status\",\"state\":\"listening\"}"
        "\n"},
       {"{\"type\":\"status\",\"state\":\"ready\"}",
        "{\"type\":\"status\",\"state\":\"listening\"}"}},
      {"CRLF and surrounding blanks are trimmed", {"  one\r\n"}, {"one"}},
      {"a white-space-only chunk gives nothing", {" \r\n\t\n\n"}, {}},
      {"a line cut across two reads is one event",
       {"{\"type\":\"par", "tial\"}\nnext\n"},
       {"{\"type\":\"partial\"}", "next"}},
      {"a multi-byte character cut across two reads survives",
       {"caf\xC3", "\xA9\n"},
       {"caf\xC3\xA9"}},
      {"invalid UTF-8 is replaced",
       {"a\xFF"
        "b\xE2\x82\n"},
       {"a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD"}},
      {"a last line without a line feed is sent when the output ends", {"x\ntail"}, {"x", "tail"}},
      {"output that is not JSON goes through unchanged", {"not json\n"}, {"not json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Relay relay;
    ASSERT_TRUE(start_dictation(relay.services));
    auto script = relay.launcher.children().at(0);
    for (const std::string& chunk : c.chunks) script->write_output(chunk);
    // Ending the output also sends a last line that had no line feed.
    script->end_output();
    ASSERT_TRUE(wait_for_empty_slot(relay.state));
    std::vector<Json> expected;
    // Each expected payload is the line as a JSON string, not the line parsed as JSON.
    for (const std::string& line : c.lines) expected.emplace_back(line);
    EXPECT_EQ(relay.events.payloads(), expected);
    for (const std::string& name : relay.events.names()) EXPECT_EQ(name, "dictation:message");
  }
}

TEST(DictationRelay, HelperThatDiedIsReplacedAtTheNextStart) {
  Relay relay;
  ASSERT_TRUE(start_dictation(relay.services));
  auto first = relay.launcher.children().at(0);
  first->write_output("{\"type\":\"status\",\"state\":\"ready\"}\n");
  first->end_output();  // killed from outside: its output closes
  ASSERT_TRUE(wait_for_empty_slot(relay.state));
  EXPECT_TRUE(first->wait([&] { return first->destroyed; }));  // dropped, hence reaped

  // The dead helper's slot is free, so this start spawns a second helper and writes "start" to it.
  ASSERT_TRUE(start_dictation(relay.services));
  ASSERT_EQ(relay.launcher.spawns().size(), 2u);
  auto second = relay.launcher.children().at(1);
  EXPECT_EQ(second->input_so_far(), "start\n");
  second->write_output("{\"type\":\"status\",\"state\":\"ready\"}\n");
  ASSERT_TRUE(relay.events.wait_for(2));
  // The second payload comes from the new helper, so its output is read too.
  EXPECT_EQ(relay.events.payloads()[1], Json("{\"type\":\"status\",\"state\":\"ready\"}"));
}

TEST(DictationRelay, StopWithoutAHelperSpawnsNothing) {
  Relay relay;
  // With no helper running, stop does nothing and returns null.
  const Result<Json> stopped = stop_dictation(relay.state);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->is_null());
  EXPECT_TRUE(relay.launcher.spawns().empty());
}

TEST(DictationRelay, FailuresCarryTheirTexts) {
  {
    Relay relay;
    relay.lookup_error = "no executable thumbdeck-stt in /opt/td";
    const Result<Json> r = start_dictation(relay.services);
    ASSERT_FALSE(r);
    // Each failure text is prefixed by the step that failed: lookup, spawn, or writing start or
    // stop.
    EXPECT_EQ(r.error(), "sidecar lookup failed: no executable thumbdeck-stt in /opt/td");
    const Result<Json> capability = dictation_capability();  // needs no helper
    ASSERT_TRUE(capability);
    EXPECT_EQ(*capability, Json(true));
    relay.lookup_error.clear();
    EXPECT_TRUE(start_dictation(relay.services));  // the next start tries again
  }
  {
    Relay relay;
    // From here on, spawning fails with this text.
    relay.launcher.fail_spawns("Permission denied");
    const Result<Json> r = start_dictation(relay.services);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sidecar spawn failed: Permission denied");
    // A failed spawn leaves the slot empty.
    EXPECT_EQ(relay.state.lock().child(), nullptr);
  }
  {
    Relay relay;
    ASSERT_TRUE(start_dictation(relay.services));
    // From here on, every write to this helper's input fails with this text.
    relay.launcher.children()[0]->write_error = "Broken pipe";
    const Result<Json> started = start_dictation(relay.services);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "failed to start dictation: Broken pipe");
    const Result<Json> stopped = stop_dictation(relay.state);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "failed to stop dictation: Broken pipe");
    EXPECT_NE(relay.state.lock().child(), nullptr);  // kept until its output closes
    // Failed writes never cause a respawn.
    EXPECT_EQ(relay.launcher.spawns().size(), 1u);
  }
}

TEST(DictationRelay, ShutdownClosesTheHelpersInputAndKillsOneThatStays) {
  std::shared_ptr<FakeChildScript> polite;
  {
    Relay relay;
    ASSERT_TRUE(start_dictation(relay.services));
    // Leaving the block destroys the relay, and its shutdown closes the helper's input; this
    // helper then ends its output and is not killed.
    polite = relay.launcher.children().at(0);
  }
  EXPECT_TRUE(polite->input_closed);
  EXPECT_FALSE(polite->killed);
  EXPECT_TRUE(polite->destroyed);

  Relay relay;
  ASSERT_TRUE(start_dictation(relay.services));
  auto stubborn = relay.launcher.children().at(0);
  // This helper keeps running after its input closes, so shutdown has to kill it once the 50 ms
  // wait runs out.
  stubborn->exits_on_end_of_input = false;
  relay.state.shutdown(std::chrono::milliseconds(50));
  EXPECT_TRUE(stubborn->input_closed);
  EXPECT_TRUE(stubborn->killed);
  EXPECT_TRUE(stubborn->destroyed);
  stubborn->write_output("late\n");
  EXPECT_TRUE(relay.events.payloads().empty());  // nothing is emitted after shutdown began
}

TEST(HelperLookup, FindsAnExecutableHelperInTheDirectory) {
  thumbdeck::testing::TempDir dir;
  EXPECT_FALSE(find_helper_in(dir.path()));
  const auto helper = dir.path() / "thumbdeck-stt";
  std::ofstream(helper) << "#!/bin/sh\n";
  EXPECT_FALSE(find_helper_in(dir.path()));  // not executable
  // The lookup accepts the file only once its owner may execute it.
  std::filesystem::permissions(helper, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  const auto found = find_helper_in(dir.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, helper);
}

TEST(HelperOutput, ReplacesEachIllFormedSubsequenceOfALine) {
  // Each ill-formed subsequence gets its own U+FFFD, except a truncated valid prefix, which gets
  // one; well-formed multi-byte text passes unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x8E", "\xEF\xBF\xBD"},                          // truncated at the end
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                            // truncated before ASCII
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
  };
  for (const auto& [in, out] : cases) {
    HelperOutputLines lines;
    EXPECT_EQ(lines.feed(in + "\n"), std::vector<std::string>{out});
  }
}

TEST(HelperOutput, DropsALineLongerThanTheLimitAndKeepsTheRest) {
  HelperOutputLines lines;
  // Each piece is just over a quarter of the limit, so the unfinished line crosses the limit
  // during the later feeds while no newline has come.
  const std::string piece(kMaxHelperLineBytes / 4 + 1, 'x');
  std::vector<std::string> got = lines.feed("{\"type\":\"a\"}\n" + piece);
  for (int i = 0; i < 8; ++i) {  // the runaway line arrives in pieces, never ending up held
    const std::vector<std::string> more = lines.feed(piece);
    got.insert(got.end(), more.begin(), more.end());
  }
  // The newline after "tail of it" closes the oversized line, which is dropped whole; counting
  // starts fresh for the next line.
  const std::vector<std::string> tail = lines.feed("tail of it\n{\"type\":\"b\"}\nlast");
  got.insert(got.end(), tail.begin(), tail.end());
  // finish returns the unterminated "last" line.
  const std::vector<std::string> rest = lines.finish();
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, (std::vector<std::string>{"{\"type\":\"a\"}", "{\"type\":\"b\"}", "last"}));
  // An oversized line counts once, however many pieces it arrived in.
  EXPECT_EQ(lines.dropped(), 1u);
}

}  // namespace
}  // namespace thumbdeck
