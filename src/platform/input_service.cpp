/*
 * Hands each caller its own InputDevice handle onto the service's single backend connection, and
 * names the input paths. Every handle call goes through InputService::post, which takes the
 * service's lock, opens the connection on demand and drops it when the backend reports it lost;
 * each opening bumps a generation counter. Handles remember the keys they pressed under one
 * generation and forget them once the generation changes. open_handle and handle_dropped count
 * live handles, and a WhileHandlesLive service closes its backend when that count reaches zero.
 */
#include "platform/input_service.h"

#include <algorithm>
#include <vector>

namespace thumbdeck {

std::string_view input_path_id(InputPath path) {
  switch (path) {
    case InputPath::X11:
      return "x11";
    case InputPath::WaylandVirtualKeyboard:
      return "wayland-virtual-keyboard";
    case InputPath::Uinput:
      return "uinput";
    case InputPath::None:
      break;
  }
  return "none";
}

std::string_view input_path_label(InputPath path) {
  switch (path) {
    case InputPath::X11:
      return "X11 (XTest)";
    case InputPath::WaylandVirtualKeyboard:
      return "Wayland virtual keyboard";
    case InputPath::Uinput:
      return "uinput";
    case InputPath::None:
      break;
  }
  return "None";
}

// One caller's view of the service: remembers what it pressed so that dropping it releases
// exactly that, on the connection it was pressed on.
class InputServiceHandle final : public InputDevice {
 public:
  InputServiceHandle(std::shared_ptr<InputService> service, std::uint64_t generation)
      : service_(std::move(service)), generation_(generation) {}

  // Releases go in reverse press order and stop once the connection has been replaced, since a
  // newer one holds none of these keys. handle_dropped runs last, so a WhileHandlesLive backend
  // stays open for these releases.
  ~InputServiceHandle() override {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      if (service_->generation() != generation_) break;
      (void)service_->post([&](InputDevice& d) { return d.key(*it, KeyDirection::Release); });
    }
    service_->handle_dropped();
  }

  InputServiceHandle(const InputServiceHandle&) = delete;
  InputServiceHandle& operator=(const InputServiceHandle&) = delete;

  Status key(const KeyCode& key, KeyDirection direction) override {
    if (service_->generation() != generation_) {
      held_.clear();  // a fresh connection holds nothing down
      generation_ = service_->generation();
    }
    TD_TRY(service_->post([&](InputDevice& d) { return d.key(key, direction); }));
    // Keys are recorded only after the post succeeded; Click neither adds nor removes, since it
    // presses and releases at once.
    if (direction == KeyDirection::Press) held_.push_back(key);
    if (direction == KeyDirection::Release) {
      // Searching from the back removes the latest press of a repeated key: with {Shift, c,
      // Shift}, releasing Shift leaves {Shift, c}.
      const auto it = std::find(held_.rbegin(), held_.rend(), key);
      if (it != held_.rend()) held_.erase(std::next(it).base());
    }
    return {};
  }

  Status move_pointer(int dx, int dy) override {
    return service_->post([&](InputDevice& d) { return d.move_pointer(dx, dy); });
  }
  Status click(MouseButton button) override {
    return service_->post([&](InputDevice& d) { return d.click(button); });
  }
  Status scroll_lines(int lines) override {
    return service_->post([&](InputDevice& d) { return d.scroll_lines(lines); });
  }
  Status type_text(std::string_view utf8) override {
    return service_->post([&](InputDevice& d) { return d.type_text(utf8); });
  }

 private:
  std::shared_ptr<InputService> service_;
  std::uint64_t generation_;
  std::vector<KeyCode> held_;
};

Status InputService::ensure_connection() {
  if (backend_) return {};
  // With no opener, the failure is stored in last_error_ like any failed open.
  auto opened =
      opener_ ? opener_() : Result<std::unique_ptr<InputDevice>>(make_error("no input facility"));
  if (!opened) {
    last_error_ = opened.error();
    return make_error(opened.error());
  }
  backend_ = std::move(opened).value();
  last_error_.reset();
  // Handles made before this opening now see a mismatch.
  ++generation_;
  return {};
}

Result<std::unique_ptr<InputDevice>> InputService::open_handle() {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    TD_TRY(ensure_connection());
    generation = generation_;
    // Counted under the lock before the handle exists, to pair with the decrement in
    // handle_dropped.
    ++live_handles_;
  }
  return std::unique_ptr<InputDevice>(
      std::make_unique<InputServiceHandle>(shared_from_this(), generation));
}

InputDeviceFactory InputService::factory() {
  return [self = shared_from_this()] { return self->open_handle(); };
}

InputPathStatus InputService::status() {
  std::lock_guard lock(mutex_);
  (void)ensure_connection();
  // The connection may be opened only to test it; with no live handles, a WhileHandlesLive backend
  // is closed again at once.
  if (live_handles_ == 0 && lifetime_ == Lifetime::WhileHandlesLive) backend_.reset();
  return {path_, last_error_};
}

Status InputService::post(const std::function<Status(InputDevice&)>& post) {
  std::lock_guard lock(mutex_);
  TD_TRY(ensure_connection());
  Status posted = post(*backend_);
  // Checked after every post, even a successful one; the next post reopens the connection.
  if (backend_->connection_lost()) {
    backend_.reset();
    last_error_ = posted ? std::string("the connection was lost") : posted.error();
  }
  return posted;
}

void InputService::handle_dropped() {
  std::lock_guard lock(mutex_);
  if (--live_handles_ == 0 && lifetime_ == Lifetime::WhileHandlesLive) backend_.reset();
}

std::uint64_t InputService::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

}  // namespace thumbdeck
