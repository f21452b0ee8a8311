// The process's one input connection: handles share it, each releases only what it pressed,
// and a lost connection is replaced at the next post.
#include "platform/input_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/fake/fake_input_device.h"

namespace thumbdeck {
namespace {

// A recording backend whose connection can be cut: then every post fails and it reports the
// connection lost.
struct Connection {
  // Shared with the FakeInputDevice, so tests can read the posted events and live_devices after
  // the device is gone.
  std::shared_ptr<FakeInputState> record = std::make_shared<FakeInputState>();
  // Set by a test to make the connection look closed.
  bool cut = false;
};

class CuttableDevice final : public InputDevice {
 public:
  explicit CuttableDevice(std::shared_ptr<Connection> connection)
      : connection_(std::move(connection)), device_(connection_->record) {}
  // Only key presses fail on a cut connection; the other calls pass straight to the fake device.
  Status key(const KeyCode& key, KeyDirection direction) override {
    if (connection_->cut) return make_error("the compositor closed the connection");
    return device_.key(key, direction);
  }
  Status move_pointer(int dx, int dy) override { return device_.move_pointer(dx, dy); }
  Status click(MouseButton button) override { return device_.click(button); }
  Status scroll_lines(int lines) override { return device_.scroll_lines(lines); }
  Status type_text(std::string_view utf8) override { return device_.type_text(utf8); }
  // Reads the same flag that key checks, so once cut the device both fails posts and reports
  // itself lost.
  bool connection_lost() const override { return connection_->cut; }

 private:
  std::shared_ptr<Connection> connection_;
  FakeInputDevice device_;
};

// opened lists the connections in the order they were opened. While refuse holds a message, the
// opener fails with it and opens nothing.
struct Backend {
  std::vector<std::shared_ptr<Connection>> opened;
  std::optional<std::string> refuse;

  InputBackendOpener opener() {
    // The lambda captures this, so the Backend must outlive any service that holds the opener.
    return [this]() -> Result<std::unique_ptr<InputDevice>> {
      if (refuse) return make_error(*refuse);
      // Each successful open adds one Connection, so opened.size() counts the connections that
      // were made.
      opened.push_back(std::make_shared<Connection>());
      return std::unique_ptr<InputDevice>(std::make_unique<CuttableDevice>(opened.back()));
    };
  }
};

const KeyCode kControl = KeyCode::named(Key::Control);
const KeyCode kC = KeyCode::of(U'c');

TEST(InputService, HandlesShareOneConnectionAndReleaseOnlyTheirOwnKeys) {
  Backend backend;
  auto service = std::make_shared<InputService>(InputPath::X11, backend.opener());
  auto engine = service->factory()();
  ASSERT_TRUE(engine);
  {
    auto command = service->factory()();
    ASSERT_TRUE(command);
    ASSERT_TRUE((*engine)->key(kControl, KeyDirection::Press));
    ASSERT_TRUE((*command)->key(kC, KeyDirection::Press));
  }
  ASSERT_EQ(backend.opened.size(), 1u);
  const auto& posted = backend.opened[0]->record->posted;
  // The events are Control pressed, c pressed and c released. Destroying the command's handle
  // released only the key that handle pressed, and live_devices stays 1 because both handles share
  // one device.
  ASSERT_EQ(posted.size(), 3u);  // the command's handle released its "c", not the engine's Control
  EXPECT_EQ(posted[2].key, kC);
  EXPECT_EQ(posted[2].direction, KeyDirection::Release);
  EXPECT_EQ(backend.opened[0]->record->live_devices, 1);
}

TEST(InputService, ConnectionOfSharedStateGoesWithItsLastHandle) {
  Backend backend;
  auto service = std::make_shared<InputService>(InputPath::X11, backend.opener(),
                                                InputService::Lifetime::WhileHandlesLive);
  // Before any handle exists, a first connection has been opened and already closed: its record
  // shows no live device.
  EXPECT_FALSE(service->status().error);
  EXPECT_EQ(backend.opened.back()->record->live_devices, 0);
  {
    auto first = service->open_handle();
    auto second = service->open_handle();
    first->reset();
    EXPECT_EQ(backend.opened.back()->record->live_devices, 1);
  }
  EXPECT_EQ(backend.opened.back()->record->live_devices, 0);
  // The two handles share a second connection. Resetting one leaves it live, and dropping the last
  // one closes it.
  EXPECT_EQ(backend.opened.size(), 2u);
}

TEST(InputService, LostConnectionFailsThatPostAndIsReplacedAtTheNext) {
  Backend backend;
  auto service =
      std::make_shared<InputService>(InputPath::WaylandVirtualKeyboard, backend.opener());
  auto engine = service->factory()();
  ASSERT_TRUE(engine);
  ASSERT_TRUE((*engine)->key(kControl, KeyDirection::Press));
  backend.opened[0]->cut = true;

  const Status lost = (*engine)->key(kC, KeyDirection::Click);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "the compositor closed the connection");
  // The failed post drops the lost device at once, before any later post.
  EXPECT_EQ(backend.opened[0]->record->live_devices, 0);  // dropped at once

  backend.refuse = "cannot connect to the Wayland compositor at wayland-1: No such file";
  const Status away = (*engine)->key(kC, KeyDirection::Click);
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error(), *backend.refuse);
  // The opener's refusal becomes both the post's error and the service's status.
  EXPECT_EQ(service->status().error, backend.refuse);

  backend.refuse.reset();
  ASSERT_TRUE((*engine)->key(kC, KeyDirection::Click));
  // A successful post after the refusal opens a second connection. Resetting the engine then posts
  // no release of the Control pressed on the first, so the fresh record holds only the one click
  // of c.
  ASSERT_EQ(backend.opened.size(), 2u);
  engine->reset();
  // The Control pressed on the lost connection is not released on the fresh one.
  const auto& fresh = backend.opened[1]->record->posted;
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].key, kC);
  EXPECT_FALSE(service->status().error);
}

TEST(InputService, RefusedConnectionIsTheHandlesErrorAndRetriedAtTheNextOpen) {
  Backend backend;
  backend.refuse = "cannot open /dev/uinput: Permission denied";
  auto service = std::make_shared<InputService>(InputPath::Uinput, backend.opener());
  auto refused = service->open_handle();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), *backend.refuse);
  EXPECT_EQ(service->status().path, InputPath::Uinput);
  backend.refuse.reset();
  // The refused attempt added nothing to opened, so the retry at the next open is the only
  // connection made.
  EXPECT_TRUE(service->open_handle());
  EXPECT_EQ(backend.opened.size(), 1u);
}

}  // namespace
}  // namespace thumbdeck
