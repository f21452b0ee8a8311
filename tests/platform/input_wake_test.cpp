// The Linux wait for controller input, on stand-ins for its sources: a pipe for a device file, a
// temporary directory for /dev/input. And the SDL backend's wait with a virtual controller,
// whose setters ring it from another thread.
#include "platform/linux/input_wake.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/linux/sdl_gamepad.h"
#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// How long a wait of `timeout` lasted.
Steady::duration timed_wait(InputWake& wake, std::chrono::milliseconds timeout) {
  // Measured on the steady clock so a wall-clock change cannot skew the length; what wait()
  // returns is dropped and only how long it took counts.
  const auto begin = Steady::now();
  wake.wait(timeout);
  return Steady::now() - begin;
}

class InputWakeSources : public ::testing::Test {
 protected:
  // Udev is turned off, so hot-plug is watched only in the temporary directory, where a test can
  // trigger it by creating a file.
  void SetUp() override {
    InputWake::Sources sources;
    sources.udev = false;
    sources.hotplug_directories = {dir_.path()};
    auto made = InputWake::create(sources);
    ASSERT_TRUE(made) << made.error();
    wake_ = std::move(made).value();
    int ends[2];
    // O_CLOEXEC keeps both ends out of any child process. The read end is then given to
    // watch_device as a /proc/self/fd path, which opens the same pipe, so it can be watched by
    // path like a device file.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    reader_.reset(ends[0]);
    writer_.reset(ends[1]);
    device_ = "/proc/self/fd/" + std::to_string(reader_.get());
  }

  testing::TempDir dir_;
  std::unique_ptr<InputWake> wake_;
  UniqueFd reader_;
  UniqueFd writer_;
  std::string device_;
};

TEST_F(InputWakeSources, EachSourceEndsAWaitOnceAndIsDrained) {
  ASSERT_TRUE(wake_->watches_hotplug());
  ASSERT_TRUE(wake_->watch_device(device_));
  // A 90ms floor against a 100ms timeout leaves 10ms of slack; an earlier return would mean
  // something counted as ready before any source acted.
  EXPECT_GE(timed_wait(*wake_, 100ms), 90ms) << "nothing ready: the wait lasts";

  struct Case {
    const char* source;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"device report", [&] { ASSERT_EQ(::write(writer_.get(), "report..", 8), 8); }},
      {"wake()", [&] { wake_->wake(); }},
      {"hot-plug", [&] { std::ofstream(dir_.path() / "event7") << ""; }},
  };
  for (const Case& c : cases) {
    // The wait runs on its own thread with a 10s limit, and the 20ms sleep lets it block first, so
    // each source must end a wait already in progress.
    auto waited = std::async(std::launch::async, [&] { return timed_wait(*wake_, 10s); });
    std::this_thread::sleep_for(20ms);
    c.act();
    // Bounding the future at 2s stops a missed wake from holding the test for the whole 10s.
    ASSERT_EQ(waited.wait_for(2s), std::future_status::ready) << c.source;
    EXPECT_LT(waited.get(), 2s) << c.source;
    // A zero-timeout wait returning false shows the wake consumed what ended it, so the next case
    // starts quiet.
    EXPECT_FALSE(wake_->wait(0ms)) << c.source << ": what ended the wait was read";
  }

  wake_->forget_device(device_);
  ASSERT_EQ(::write(writer_.get(), "report..", 8), 8);
  // The pipe now holds 8 unread bytes, yet the 50ms wait reports nothing.
  EXPECT_FALSE(wake_->wait(50ms)) << "a forgotten device wakes nobody";
}

TEST_F(InputWakeSources, ADeviceThatHangsUpLeavesTheSet) {
  ASSERT_TRUE(wake_->watch_device(device_));
  // Closing the write end makes the read end report hang-up. The first wait returns true for it,
  // and the next 100ms wait lasting its full length shows the device left the watched set.
  writer_.reset();
  EXPECT_TRUE(wake_->wait(1s));
  EXPECT_GE(timed_wait(*wake_, 100ms), 90ms) << "the hang-up does not end every wait";
  // A path that does not exist cannot be watched, so watch_device reports failure.
  EXPECT_FALSE(wake_->watch_device((dir_.path() / "missing").string()));
}

// SDL itself: a virtual controller's setters end the context's wait from another thread.
TEST(SdlWait, AVirtualControllerWakesTheWaitAndAnIdleOneLetsItBlock) {
  auto controller = VirtualController::attach("Waking Virtual");
  ASSERT_TRUE(controller) << controller.error();
  auto context = open_sdl_gamepad();
  ASSERT_TRUE(context) << context.error();
  GamepadContext& pad = **context;
  // Take what attaching left behind.
  for (int i = 0; i < 5; ++i) {
    // Five passes of a zero-timeout wait and a full drain take the events that attaching queued;
    // the count is fixed and does not check that nothing is left.
    pad.wait_for_input(0ms);
    while (pad.next_event()) {
    }
  }
  auto begin = Steady::now();
  // 140ms against a 150ms timeout leaves 10ms of slack for the blocked wait.
  pad.wait_for_input(150ms);
  EXPECT_GE(Steady::now() - begin, 140ms) << "an untouched virtual controller lets it block";

  auto waited = std::async(std::launch::async, [&] {
    const auto start = Steady::now();
    pad.wait_for_input(10s);
    return Steady::now() - start;
  });
  // The sleep lets the background wait block before set_button on this thread has to end it.
  std::this_thread::sleep_for(20ms);
  (*controller)->set_button("south", true);
  ASSERT_EQ(waited.wait_for(2s), std::future_status::ready);
  bool saw_press = false;
  // Events are drained before reading so the context's state includes the press.
  while (pad.next_event()) {
  }
  const auto list = pad.controllers();
  ASSERT_FALSE(list.empty());
  const auto reading = pad.read(list.front().id);
  ASSERT_TRUE(reading);
  saw_press = reading->button(GamepadButton::South)->pressed;
  EXPECT_TRUE(saw_press);

  auto woken = std::async(std::launch::async, [&] { pad.wait_for_input(10s); });
  std::this_thread::sleep_for(20ms);
  // wake() from this thread must end a wait that has no input at all.
  pad.wake();
  EXPECT_EQ(woken.wait_for(2s), std::future_status::ready);
}

}  // namespace
}  // namespace thumbdeck
