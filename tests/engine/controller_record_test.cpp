// The loop rebuilds its recycled record in place: whatever the record held before, the
// result must equal a record built from scratch.
#include <gtest/gtest.h>

#include <vector>

#include "engine/controller_state.h"

namespace thumbdeck {
namespace {

// Checks that refresh_controller_part, which rewrites an existing ControllerState from a new
// reading, leaves exactly what build_controller_part makes from that reading. Every ordered pair
// of four readings is tried, including no controller at all and a reading that sets only one
// button and one axis. Any stale field left over from a fuller record would then show up as an
// inequality.
GamepadReading full_pad(float lx, bool south) {
  GamepadReading r;
  r.name = "Full";
  for (auto& b : r.buttons) b = ButtonReading{false, 0.0f};
  for (auto& a : r.axes) a = 0.0f;
  r.axes[static_cast<std::size_t>(GamepadAxis::LeftX)] = lx;
  r.buttons[static_cast<std::size_t>(GamepadButton::South)] = ButtonReading{south, 1.0f};
  return r;
}

GamepadReading sparse_pad() {
  GamepadReading r;
  r.name = "Sparse";
  r.buttons[static_cast<std::size_t>(GamepadButton::LeftTrigger)] = ButtonReading{false, 0.5f};
  r.axes[static_cast<std::size_t>(GamepadAxis::DPadY)] = 1.0f;
  return r;
}

TEST(ControllerRecord, RefreshInPlaceEqualsAFreshBuild) {
  const std::vector<std::optional<GamepadReading>> readings = {
      full_pad(0.5f, true), full_pad(-1.0f, false), sparse_pad(), std::nullopt};
  for (std::size_t from = 0; from < readings.size(); ++from) {
    for (std::size_t to = 0; to < readings.size(); ++to) {
      ControllerState recycled = build_controller_part(readings[from]);
      refresh_controller_part(readings[to], recycled);
      EXPECT_EQ(recycled, build_controller_part(readings[to])) << from << " -> " << to;
    }
  }
}

}  // namespace
}  // namespace thumbdeck
