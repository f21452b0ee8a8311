/*
 * Tests the command dispatcher, where each command has a name, an ordered argument spec, a lane
 * and a body. `dispatch` decodes the arguments in declared order and stops at the first problem,
 * so a bad or missing argument, or an unknown name, never reaches the body. `invoke` hands the
 * reply to a callback: before returning for Inline commands, and from another thread for lane
 * commands, each lane keeping its own order and not blocking the others. The last tests cover the
 * application's command table from `CommandFixture` and commands declared through an argument
 * struct.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "commands/command.h"
#include "commands/command_fixture.h"
#include "commands/wire_types.h"

namespace thumbdeck {
namespace {

// The three bodies bump `runs_`, so a test can tell whether a body ran. "move" echoes its two
// integers, "key" always fails with its own error, and "enable" echoes its flag from the Input
// lane.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    // The spec order dx, then dy, is the decoding order, so a call with both keys wrong reports
    // only `dx`.
    dispatcher_.add_command({"move",
                             {{"dx", ArgType::Int32}, {"dy", ArgType::Int32}},
                             Lane::Inline,
                             [this](const Json& a) -> Result<Json> {
                               ++runs_;
                               return Json{a["dx"], a["dy"]};
                             }});
    dispatcher_.add_command({"key",
                             {{"key", ArgType::String}, {"modifiers", ArgType::StringArray}},
                             Lane::Inline,
                             [this](const Json&) -> Result<Json> {
                               ++runs_;
                               // A fixed error, whatever the arguments, lets the table tell a
                               // body's own failure from a decoding failure.
                               return make_error("Unknown key: Foo");
                             }});
    dispatcher_.add_command({"enable",
                             {{"enabled", ArgType::Boolean}},
                             Lane::Input,
                             [this](const Json& a) -> Result<Json> {
                               ++runs_;
                               return a["enabled"];
                             }});
  }
  Dispatcher dispatcher_;
  // Atomic because Input lane bodies increment it on another thread while the test thread reads
  // it.
  std::atomic<int> runs_{0};
};

TEST_F(DispatcherTest, DecodesArgumentsInOrderAndStopsAtTheFirstProblem) {
  struct Case {
    const char* label;
    const char* command;
    Json args;
    bool ok;
    const char* text;  // the error, or the result's dump
  };
  // The bounds cases are worked numbers: 2147483647 and -2147483648 are the ends of the 32-bit
  // signed range and pass, while 2147483648 is one past the top and is refused.
  const Case cases[] = {
      {"valid", "move", {{"dx", 3}, {"dy", -4}}, true, "[3,-4]"},
      {"extra keys ignored", "move", {{"dx", 1}, {"dy", 2}, {"dz", 9}}, true, "[1,2]"},
      {"32-bit bounds",
       "move",
       {{"dx", 2147483647}, {"dy", -2147483648LL}},
       true,
       "[2147483647,-2147483648]"},
      {"missing first",
       "move",
       {{"dy", 2}},
       false,
       "invalid args `dx` for command `move`: missing required key dx"},
      {"2^31",
       "move",
       {{"dx", 2147483648LL}, {"dy", 0}},
       false,
       "invalid args `dx` for command `move`: invalid type: number 2147483648, expected a 32-bit "
       "signed integer"},
      {"string for int",
       "move",
       {{"dx", "5"}, {"dy", 0}},
       false,
       "invalid args `dx` for command `move`: invalid type: string \"5\", expected a 32-bit signed "
       "integer"},
      {"float for int",
       "move",
       {{"dx", 1.5}, {"dy", 0}},
       false,
       "invalid args `dx` for command `move`: invalid type: number 1.5, expected a 32-bit signed "
       "integer"},
      {"second missing",
       "move",
       {{"dx", 1}},
       false,
       "invalid args `dy` for command `move`: missing required key dy"},
      {"modifiers absent",
       "key",
       {{"key", "a"}},
       false,
       "invalid args `modifiers` for command `key`: missing required key modifiers"},
      {"modifiers not strings",
       "key",
       {{"key", "a"}, {"modifiers", {1}}},
       false,
       "invalid args `modifiers` for command `key`: invalid type: array, expected an array of "
       "strings"},
      {"own error passes through",
       "key",
       {{"key", "Foo"}, {"modifiers", Json::array()}},
       false,
       "Unknown key: Foo"},
      {"null is not a string",
       "key",
       {{"key", nullptr}, {"modifiers", Json::array()}},
       false,
       "invalid args `key` for command `key`: invalid type: null, expected a string"},
      {"case-sensitive names", "Move", {{"dx", 1}, {"dy", 1}}, false, "command Move not found"},
  };
  for (const auto& c : cases) {
    const int before = runs_;
    const Reply reply = dispatcher_.dispatch(c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.label;
    // A success is compared through its dumped JSON and a failure through its error text, so one
    // `text` column serves both.
    EXPECT_EQ(reply.ok ? reply.value.dump() : reply.error_text(), c.text) << c.label;
    // Own errors come from the body; argument and not-found errors never run it.
    const bool body_ran = runs_ > before;
    // `rfind(…, 0) == 0` is a prefix test. Among these cases only the key body's own error starts
    // with "Unknown", so the body must have run exactly for the successes and that one case.
    EXPECT_EQ(body_ran, c.ok || std::string(c.text).rfind("Unknown", 0) == 0) << c.label;
    if (!reply.ok) {
      // A failed reply carries its error as a string value.
      EXPECT_TRUE(reply.value.is_string()) << c.label;
    }
  }
}

// `i % 2 == 0` gives true, false, true for i = 0, 1, 2, so the expected vector also fixes the
// order in which the replies arrive.
TEST_F(DispatcherTest, LaneCommandsReplyFromAnotherThreadInOrder) {
  std::promise<std::vector<bool>> done;
  // The vector sits behind a `shared_ptr` copied into each callback, so every reply appends to the
  // same list.
  auto results = std::make_shared<std::vector<bool>>();
  for (int i = 0; i < 3; ++i) {
    dispatcher_.invoke("enable", {{"enabled", i % 2 == 0}}, [&, results, i](Reply r) {
      results->push_back(r.value.get<bool>());
      // The third reply fulfils the promise with whatever has arrived so far. If it came early,
      // the vector would be short or out of order and the comparison would fail.
      if (i == 2) done.set_value(*results);
    });
  }
  // Blocks the test thread until the third reply.
  EXPECT_EQ(done.get_future().get(), (std::vector<bool>{true, false, true}));
}

// A slow tool probe holds only its own lane: a key press queued after it answers at once.
TEST_F(DispatcherTest, InputAnswersWhileASlowCommandHoldsTheToolLane) {
  std::promise<void> release_probe;
  // Shared so that a copy can be captured by the probe body, which blocks on it until the test
  // releases it.
  std::shared_future<void> released = release_probe.get_future().share();
  std::promise<void> probe_started;
  dispatcher_.add_command(
      {"slow_probe", {}, Lane::Tool, [&, released](const Json&) -> Result<Json> {
         // Signals that the Tool lane is now occupied. The test waits for this before queuing the
         // input command.
         probe_started.set_value();
         released.wait();
         return Json("probed");
       }});
  std::promise<Reply> probe_reply;
  std::promise<Reply> input_reply;
  dispatcher_.invoke("slow_probe", Json::object(),
                     [&](Reply r) { probe_reply.set_value(std::move(r)); });
  // Without this wait, "enable" could be queued before the probe started, and the test would prove
  // nothing about lane independence.
  probe_started.get_future().wait();
  dispatcher_.invoke("enable", {{"enabled", true}},
                     [&](Reply r) { input_reply.set_value(std::move(r)); });
  auto input = input_reply.get_future();
  // Generous: the input lane is idle, so anything near this means it waited for the probe.
  ASSERT_EQ(input.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(input.get().value, true);
  auto probe = probe_reply.get_future();
  // A zero wait checks that the probe is still blocked, so the input reply above did not depend on
  // it.
  EXPECT_EQ(probe.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Unblocks the probe body, whose reply then completes `probe_reply`.
  release_probe.set_value();
  EXPECT_EQ(probe.get().value, "probed");
}

TEST_F(DispatcherTest, InlineCommandsReplyBeforeInvokeReturns) {
  bool replied = false;
  // `replied` is a plain bool written inside the callback. The check right after needs no
  // synchronisation only because Inline replies run before `invoke` returns.
  dispatcher_.invoke("move", {{"dx", 1}, {"dy", 1}}, [&](Reply r) { replied = r.ok; });
  EXPECT_TRUE(replied);
}

// Uses the full command table from `CommandFixture`. This command answers with a prepared JSON
// text in `ready_value`, which the test parses.
TEST(CommandTable, ControllerStateAnswersWithThePublishedRecord) {
  testing::CommandFixture app;
  ControllerState published;
  published.connected = true;
  published.name = "Pad";
  app.engine->publish(published);
  Dispatcher& dispatcher = app.dispatcher;
  const Reply reply = dispatcher.dispatch("get_controller_state", Json::object());
  ASSERT_TRUE(reply.ok && reply.ready_value);
  const Json value = Json::parse(*reply.ready_value);
  EXPECT_EQ(value["name"], "Pad");
  // The first key being "connected" shows that the prepared text keeps the record's field order.
  EXPECT_EQ(value.begin().key(), "connected");
  // A command with no arguments also accepts null in place of an object.
  EXPECT_EQ(dispatcher.dispatch("get_controller_state", nullptr).ok, true);
}

// A declared command: the dispatcher checks the fields in order, the body receives the struct
// (optional fields empty when absent or null), and a failure's code reaches the reply.
struct ProbeArgs {
  std::string name;
  std::optional<bool> fresh;
  std::optional<Json> extra;
  // The tuple order name, fresh, extra is the order in which the dispatcher checks the fields. A
  // wrong `fresh` is reported even if `extra` is also wrong.
  static constexpr auto fields() {
    return std::tuple{arg("name", &ProbeArgs::name), arg("fresh", &ProbeArgs::fresh),
                      arg("extra", &ProbeArgs::extra)};
  }
};

TEST(DeclaredCommand, DecodesIntoItsStructAndKeepsFailureCodes) {
  Dispatcher dispatcher;
  std::vector<std::string> seen;
  dispatcher.add_command(command<ProbeArgs, wire::Text>(
      "probe", Lane::Inline, [&seen](const ProbeArgs& a) -> Result<Json> {
        seen.push_back(a.name + " " + (a.fresh ? (*a.fresh ? "fresh" : "cached") : "default") +
                       " " + (a.extra ? a.extra->dump() : "none"));
        // The second argument is a failure code, which `reply_record` emits beside the error text.
        if (a.name == "busy") return make_error("The probe is busy", "busy");
        return Json(a.name);
      }));
  EXPECT_EQ(reply_record(dispatcher.dispatch("probe", {{"name", "a"}})),
            R"({"ok":true,"value":"a"})");
  // A null `fresh` decodes as an empty optional, giving "b default none" in `seen`.
  EXPECT_TRUE(dispatcher.dispatch("probe", {{"name", "b"}, {"fresh", nullptr}}).ok);
  EXPECT_TRUE(dispatcher.dispatch("probe", {{"name", "c"}, {"fresh", true}, {"extra", {1}}}).ok);
  EXPECT_EQ(reply_record(dispatcher.dispatch("probe", {{"name", "busy"}})),
            R"({"ok":false,"error":"The probe is busy","code":"busy"})");
  // Decoding refuses "yes" before the body runs, which is why `seen` ends with four entries rather
  // than five.
  EXPECT_EQ(dispatcher.dispatch("probe", {{"name", "d"}, {"fresh", "yes"}}).error_text(),
            "invalid args `fresh` for command `probe`: invalid type: string \"yes\", expected a "
            "boolean");
  EXPECT_EQ(seen, (std::vector<std::string>{"a default none", "b default none", "c fresh [1]",
                                            "busy default none"}));
}

// The adapter commands' arguments are decoded by the table like every other command's.
TEST(CommandTable, AdapterArgumentsAreDecodedBeforeTheirBodies) {
  testing::CommandFixture app;
  // Each pair is a command and arguments that decoding must refuse, matched by index with `texts`
  // below.
  const std::pair<const char*, Json> refused[] = {
      {"get_tool_adapter_statuses", {{"refresh", "yes"}}},
      {"install_tool_adapter", Json::object()},
      {"repair_tool_adapter", {{"profileId", 7}}},
  };
  const char* texts[] = {
      "invalid args `refresh` for command `get_tool_adapter_statuses`: invalid type: string "
      "\"yes\", expected a boolean",
      "invalid args `profileId` for command `install_tool_adapter`: missing required key profileId",
      "invalid args `profileId` for command `repair_tool_adapter`: invalid type: number 7, "
      "expected a string",
  };
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    EXPECT_EQ(app.dispatcher.dispatch(refused[i].first, refused[i].second).error_text(), texts[i]);
  }
  // Here the arguments decode, so the body runs and reports its own error for an id it does not
  // know.
  EXPECT_EQ(app.dispatcher.dispatch("restore_tool_adapter", {{"profileId", "vim"}}).error_text(),
            "Unknown profile id: vim");
}

}  // namespace
}  // namespace thumbdeck
