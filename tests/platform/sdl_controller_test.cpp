// The controller rules once more, through SDL itself with virtual controllers.
#include <gtest/gtest.h>

#include "engine/controller_state.h"
#include "platform/linux/sdl_gamepad.h"

namespace thumbdeck {
namespace {

class SdlController : public ::testing::Test {
 protected:
  // Both virtual controllers are attached before the context opens, so the context sees both from
  // the start; the first test expects "First Virtual" at the front of its list.
  void SetUp() override {
    auto first = VirtualController::attach("First Virtual");
    ASSERT_TRUE(first) << first.error();
    first_ = std::move(first).value();
    auto second = VirtualController::attach("Second Virtual");
    ASSERT_TRUE(second) << second.error();
    second_ = std::move(second).value();
    auto context = open_sdl_gamepad();
    ASSERT_TRUE(context) << context.error();
    context_ = std::move(context).value();
  }

  // Drains every pending event so readings are current, then builds the state from the front
  // controller only; with no controller it builds from nullopt.
  ControllerState published() {
    while (context_->next_event()) {
    }
    const auto list = context_->controllers();
    if (list.empty()) return build_controller_part(std::nullopt);
    auto reading = context_->read(list.front().id);
    return build_controller_part(reading);
  }

  std::unique_ptr<VirtualController> first_;
  std::unique_ptr<VirtualController> second_;
  std::unique_ptr<GamepadContext> context_;
};

TEST_F(SdlController, FirstControllerOnlyWithButtonsAxesAndTriggers) {
  const auto list = context_->controllers();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "First Virtual");

  // Inputs go to both controllers so the checks can show the second one's east button and right
  // trigger never reach the published state.
  first_->set_button("south", true);
  first_->set_button("mode", true);
  first_->set_axis("left_y", 0.75);  // up is positive in the record
  first_->set_axis("right_x", -1.0);
  first_->set_axis("left_trigger", 1.0);
  second_->set_button("east", true);
  second_->set_axis("right_trigger", 1.0);

  const ControllerState s = published();
  EXPECT_TRUE(s.connected);
  EXPECT_EQ(s.name, "First Virtual");
  EXPECT_TRUE(s.buttons.at("south"));
  EXPECT_TRUE(s.buttons.at("dpad_down")) << "mode acts as D-pad down";
  EXPECT_FALSE(s.buttons.at("east")) << "the second controller is ignored";
  EXPECT_NEAR(s.axes.at("left_y"), 0.75, 1e-3);
  EXPECT_NEAR(s.axes.at("right_x"), -1.0, 1e-3);
  EXPECT_NEAR(s.axes.at("left_trigger"), 1.0, 1e-3);
  EXPECT_NEAR(s.axes.at("right_trigger"), 0.0, 1e-3) << "released trigger reads 0";

  // An empty previous set means no history. The full left trigger and left_y at 0.75 each set
  // their flag.
  const auto flags = derive_control_flags(s, {});
  EXPECT_TRUE(flags[static_cast<std::size_t>(ControlInput::LeftTrigger)]);
  EXPECT_TRUE(flags[static_cast<std::size_t>(ControlInput::LeftStickUp)]);
}

TEST_F(SdlController, HysteresisThroughTheTrigger) {
  ControlFlags flags{};
  // The flag stays off at 0.5, turns on at 0.62, stays on at 0.4 and clears at 0.3. The turn-on
  // point therefore lies between 0.5 and 0.62 and the turn-off point between 0.3 and 0.4.
  const double steps[] = {0.5, 0.62, 0.4, 0.3};  // clear of the raw quantisation
  const bool expected[] = {false, true, true, false};
  for (int i = 0; i < 4; ++i) {
    first_->set_axis("left_trigger", steps[i]);
    // Feeding the last flags back in is what lets 0.4 keep the flag set.
    flags = derive_control_flags(published(), flags);
    EXPECT_EQ(flags[static_cast<std::size_t>(ControlInput::LeftTrigger)], expected[i]) << steps[i];
  }
}

TEST_F(SdlController, DisconnectIsSeenAsAnEventAndTheNextControllerIsPublished) {
  // Resetting the pointer detaches the first controller. Events are read here directly, not
  // through published(), so the Disconnected event is seen before anything drains it.
  first_.reset();
  bool saw_disconnect = false;
  while (auto event = context_->next_event()) {
    saw_disconnect |= event->kind == GamepadEvent::Kind::Disconnected;
  }
  EXPECT_TRUE(saw_disconnect);
  EXPECT_EQ(published().name, "Second Virtual");
  second_.reset();
  // With both controllers gone, the published state equals a default ControllerState.
  EXPECT_EQ(published(), ControllerState{});
}

}  // namespace
}  // namespace thumbdeck
