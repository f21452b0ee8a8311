// SDL2 game controller backend.
// Implements: controller discovery and hot-plug events, buttons, sticks, analog triggers
// and the name from SDL's controller mapping database; a virtual controller for tests.
// Lacks: battery level (never read), a raw "unknown" button and hat-only D-pad axes (SDL's
// mapping database turns hats into D-pad buttons, so those readings are always absent).
// SDL changes a controller's state only while it pumps events, and every change it makes posts
// an event; so the controller list and each reading are asked of SDL again only after an event
// has come through, and an untouched controller costs the engine's cycle one empty event poll.
//
// Waiting for input. SDL's own SDL_WaitEventTimeout does not block here: it hands the wait to
// a video driver only when one runs with a shown SDL window and no joystick is open; otherwise
// (always, for the engine, which opens no SDL window and keeps its controllers open) it pumps
// and sleeps 1 ms in a loop, more wake-ups than the 8 ms cycle it would replace. So the wait
// watches what SDL itself reads (input_wake.h): each controller's device file as SDL names it
// (SDL_JoystickPath: an evdev node, or a hidraw node for its HIDAPI drivers), opened once more
// read-only so the kernel hands it the same reports; udev's "input" and "hidraw" events, which
// SDL's udev enumeration receives too; inotify on /dev/input and /dev, which SDL watches when it
// runs without udev. A virtual controller has no file: SDL keeps it in process-wide state that
// its setters change from the caller's thread, so the setters ring every context's wake-up
// themselves. A controller with neither (no path, or a file that cannot be opened) leaves the
// wait on the 8 ms cycle while it is connected; without any hot-plug source an idle wait ends
// after a second, so a controller plugged in is still found.
#include "platform/linux/sdl_gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/linux/input_wake.h"

namespace thumbdeck {
namespace {

// The longest wait with a controller the wait cannot hear: the engine's cycle.
constexpr std::chrono::milliseconds kUnheardControllerWait{8};
// The longest wait without a hot-plug source.
constexpr std::chrono::milliseconds kNoHotplugWait{1000};

// The wake-ups of the live contexts, for the virtual controllers' setters: SDL's virtual
// joysticks are process-wide, and so is this list.
class VirtualInputBell {
 public:
  void add(InputWake* wake) {
    std::lock_guard lock(mutex_);
    wakes_.insert(wake);
  }
  void remove(InputWake* wake) {
    std::lock_guard lock(mutex_);
    wakes_.erase(wake);
  }
  void ring() {
    std::lock_guard lock(mutex_);
    for (InputWake* wake : wakes_) wake->wake();
  }

 private:
  std::mutex mutex_;
  std::set<InputWake*> wakes_;
};

VirtualInputBell& virtual_input_bell() {
  static VirtualInputBell bell;
  return bell;
}

// Small dead zone so a resting stick publishes a steady 0 instead of jitter.
constexpr float kDeadZone = 0.08f;

constexpr std::array<std::pair<GamepadButton, SDL_GameControllerButton>, 15> kButtonMap = {{
    {GamepadButton::South, SDL_CONTROLLER_BUTTON_A},
    {GamepadButton::East, SDL_CONTROLLER_BUTTON_B},
    {GamepadButton::West, SDL_CONTROLLER_BUTTON_X},
    {GamepadButton::North, SDL_CONTROLLER_BUTTON_Y},
    {GamepadButton::LeftShoulder, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {GamepadButton::RightShoulder, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {GamepadButton::Select, SDL_CONTROLLER_BUTTON_BACK},
    {GamepadButton::Start, SDL_CONTROLLER_BUTTON_START},
    {GamepadButton::Mode, SDL_CONTROLLER_BUTTON_GUIDE},
    {GamepadButton::LeftStick, SDL_CONTROLLER_BUTTON_LEFTSTICK},
    {GamepadButton::RightStick, SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {GamepadButton::DPadUp, SDL_CONTROLLER_BUTTON_DPAD_UP},
    {GamepadButton::DPadDown, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {GamepadButton::DPadLeft, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {GamepadButton::DPadRight, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
}};

float stick_value(Sint16 raw, bool invert) {
  float v = static_cast<float>(raw) / 32767.0f;
  if (invert) v = -v;
  v = std::clamp(v, -1.0f, 1.0f);
  return std::fabs(v) < kDeadZone ? 0.0f : v;
}

float trigger_value(Sint16 raw) {
  return std::clamp(static_cast<float>(raw) / 32767.0f, 0.0f, 1.0f);
}

std::once_flag sdl_hints_once;

void set_hints() {
  std::call_once(sdl_hints_once, [] {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  });
}

class SdlGamepadContext final : public GamepadContext {
 public:
  explicit SdlGamepadContext(std::unique_ptr<InputWake> wake) : wake_(std::move(wake)) {
    virtual_input_bell().add(wake_.get());
    open_present();
  }
  ~SdlGamepadContext() override {
    virtual_input_bell().remove(wake_.get());
    for (auto& [id, controller] : open_) SDL_GameControllerClose(controller);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  SdlGamepadContext(const SdlGamepadContext&) = delete;
  SdlGamepadContext& operator=(const SdlGamepadContext&) = delete;

  std::optional<GamepadEvent> next_event() override {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      ++events_seen_;
      if (event.type == SDL_CONTROLLERDEVICEADDED) {
        const SDL_JoystickID id = open_device(event.cdevice.which);
        if (id >= 0 && !announced_.contains(id)) {
          announced_.insert(id);
          return GamepadEvent{GamepadEvent::Kind::Connected, std::to_string(id)};
        }
        continue;
      }
      if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
        const SDL_JoystickID id = event.cdevice.which;
        close_instance(id);
        return GamepadEvent{GamepadEvent::Kind::Disconnected, std::to_string(id)};
      }
      return GamepadEvent{GamepadEvent::Kind::Other, {}};
    }
    return std::nullopt;
  }

  std::vector<ControllerInfo> controllers() override {
    if (!listed_ || listed_->events != events_seen_) listed_ = Listed{events_seen_, list()};
    return listed_->list;
  }

  void wait_for_input(std::chrono::milliseconds timeout) override {
    if (!unheard_.empty()) timeout = std::min(timeout, kUnheardControllerWait);
    if (!wake_->watches_hotplug()) timeout = std::min(timeout, kNoHotplugWait);
    wake_->wait(timeout);
  }

  void wake() override { wake_->wake(); }

  std::optional<GamepadReading> read(const std::string& id) override {
    SDL_GameController* controller = find(id);
    if (controller == nullptr) return std::nullopt;
    auto [it, added] = readings_.try_emplace(id);
    if (added || it->second.events != events_seen_) {
      it->second = Reading{events_seen_, read(controller, id)};
    }
    return it->second.reading;
  }

 private:
  struct Listed {
    std::uint64_t events;
    std::vector<ControllerInfo> list;
  };
  struct Reading {
    std::uint64_t events = 0;
    GamepadReading reading;
  };

  std::vector<ControllerInfo> list() const {
    std::vector<ControllerInfo> list;
    for (const SDL_JoystickID id : order_) {
      SDL_GameController* controller = open_.at(id);
      if (SDL_GameControllerGetAttached(controller) != SDL_TRUE) continue;
      const char* name = SDL_GameControllerName(controller);
      list.push_back({std::to_string(id), name != nullptr ? name : "", true});
    }
    return list;
  }

  static GamepadReading read(SDL_GameController* controller, const std::string& id) {
    GamepadReading r;
    r.id = id;
    const char* name = SDL_GameControllerName(controller);
    r.name = name != nullptr ? name : "";
    for (const auto& [button, sdl_button] : kButtonMap) {
      if (SDL_GameControllerHasButton(controller, sdl_button) != SDL_TRUE) continue;
      const bool down = SDL_GameControllerGetButton(controller, sdl_button) != 0;
      r.buttons[static_cast<std::size_t>(button)] = ButtonReading{down, down ? 1.0f : 0.0f};
    }
    read_axis(controller, SDL_CONTROLLER_AXIS_LEFTX, GamepadAxis::LeftX, false, r);
    read_axis(controller, SDL_CONTROLLER_AXIS_LEFTY, GamepadAxis::LeftY, true, r);
    read_axis(controller, SDL_CONTROLLER_AXIS_RIGHTX, GamepadAxis::RightX, false, r);
    read_axis(controller, SDL_CONTROLLER_AXIS_RIGHTY, GamepadAxis::RightY, true, r);
    read_trigger(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT, GamepadButton::LeftTrigger, r);
    read_trigger(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, GamepadButton::RightTrigger, r);
    return r;
  }

  static void read_axis(SDL_GameController* c, SDL_GameControllerAxis axis, GamepadAxis to,
                        bool invert, GamepadReading& r) {
    if (SDL_GameControllerHasAxis(c, axis) != SDL_TRUE) return;
    r.axes[static_cast<std::size_t>(to)] = stick_value(SDL_GameControllerGetAxis(c, axis), invert);
  }

  // SDL reports triggers as axes 0..32767; they are the analog trigger buttons here.
  static void read_trigger(SDL_GameController* c, SDL_GameControllerAxis axis, GamepadButton to,
                           GamepadReading& r) {
    if (SDL_GameControllerHasAxis(c, axis) != SDL_TRUE) return;
    const float value = trigger_value(SDL_GameControllerGetAxis(c, axis));
    r.buttons[static_cast<std::size_t>(to)] = ButtonReading{value > 0.5f, value};
  }

  void open_present() {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      const SDL_JoystickID id = open_device(i);
      if (id >= 0) announced_.insert(id);
    }
  }

  SDL_JoystickID open_device(int device_index) {
    if (SDL_IsGameController(device_index) != SDL_TRUE) return -1;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (open_.contains(id)) return id;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (controller == nullptr) return -1;
    open_[id] = controller;
    order_.push_back(id);
    listen_to(id, device_index);
    return id;
  }

  // Where the wait hears this controller from: its device file, the virtual controllers' bell,
  // or nowhere (then the wait keeps the engine's cycle while it is connected).
  void listen_to(SDL_JoystickID id, int device_index) {
    if (SDL_JoystickIsVirtual(device_index) == SDL_TRUE) return;
    const char* path = SDL_JoystickPathForIndex(device_index);
    if (path != nullptr && wake_->watch_device(path)) {
      paths_[id] = path;
    } else {
      unheard_.insert(id);
    }
  }

  void close_instance(SDL_JoystickID id) {
    readings_.erase(std::to_string(id));
    const auto it = open_.find(id);
    if (it == open_.end()) return;
    if (const auto path = paths_.find(id); path != paths_.end()) {
      wake_->forget_device(path->second);
      paths_.erase(path);
    }
    unheard_.erase(id);
    SDL_GameControllerClose(it->second);
    open_.erase(it);
    announced_.erase(id);
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
  }

  SDL_GameController* find(const std::string& id) {
    for (const auto& [instance, controller] : open_) {
      if (std::to_string(instance) == id) return controller;
    }
    return nullptr;
  }

  std::unique_ptr<InputWake> wake_;
  std::map<SDL_JoystickID, SDL_GameController*> open_;
  std::map<SDL_JoystickID, std::string> paths_;  // the device files the wait watches
  std::set<SDL_JoystickID> unheard_;             // controllers the wait cannot hear
  std::vector<SDL_JoystickID> order_;  // connection order: the library's stable list order
  std::set<SDL_JoystickID> announced_;
  std::uint64_t events_seen_ = 0;
  std::optional<Listed> listed_;
  std::map<std::string, Reading, std::less<>> readings_;
};

// Virtual controller layout: SDL's default mapping for a virtual game controller puts the
// buttons at SDL_GameControllerButton's indices and the axes at SDL_GameControllerAxis's.
const std::map<std::string, SDL_GameControllerButton>& virtual_buttons() {
  static const std::map<std::string, SDL_GameControllerButton> map = {
      {"south", SDL_CONTROLLER_BUTTON_A},
      {"east", SDL_CONTROLLER_BUTTON_B},
      {"west", SDL_CONTROLLER_BUTTON_X},
      {"north", SDL_CONTROLLER_BUTTON_Y},
      {"select", SDL_CONTROLLER_BUTTON_BACK},
      {"mode", SDL_CONTROLLER_BUTTON_GUIDE},
      {"start", SDL_CONTROLLER_BUTTON_START},
      {"left_stick", SDL_CONTROLLER_BUTTON_LEFTSTICK},
      {"right_stick", SDL_CONTROLLER_BUTTON_RIGHTSTICK},
      {"left_shoulder", SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
      {"right_shoulder", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
      {"dpad_up", SDL_CONTROLLER_BUTTON_DPAD_UP},
      {"dpad_down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
      {"dpad_left", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
      {"dpad_right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
  };
  return map;
}

}  // namespace

Result<std::unique_ptr<GamepadContext>> open_sdl_gamepad() {
  set_hints();
  auto wake = InputWake::create(InputWake::Sources{});
  if (!wake) return make_error("cannot wait for controller input: " + wake.error());
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return make_error(SDL_GetError());
  return std::unique_ptr<GamepadContext>(
      std::make_unique<SdlGamepadContext>(std::move(wake).value()));
}

Result<std::unique_ptr<VirtualController>> VirtualController::attach(const std::string& name) {
  set_hints();
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return make_error(SDL_GetError());
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = name.c_str();
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return make_error(SDL_GetError());
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  if (joystick == nullptr) {
    SDL_JoystickDetachVirtual(index);
    return make_error(SDL_GetError());
  }
  auto controller = std::unique_ptr<VirtualController>(new VirtualController(joystick));
  controller->release_all();
  virtual_input_bell().ring();
  return controller;
}

VirtualController::~VirtualController() {
  auto* joystick = static_cast<SDL_Joystick*>(joystick_);
  // Device indices shift as other devices come and go; find ours by its instance id.
  const SDL_JoystickID instance = SDL_JoystickInstanceID(joystick);
  SDL_JoystickClose(joystick);
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == instance) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  virtual_input_bell().ring();
}

bool VirtualController::set_button(const std::string& key, bool pressed) {
  const auto& map = virtual_buttons();
  const auto it = map.find(key);
  if (it == map.end()) return false;
  SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick*>(joystick_), it->second,
                               pressed ? SDL_PRESSED : SDL_RELEASED);
  virtual_input_bell().ring();
  return true;
}

bool VirtualController::set_axis(const std::string& key, double value) {
  auto* joystick = static_cast<SDL_Joystick*>(joystick_);
  const double v = std::isfinite(value) ? value : 0.0;
  const auto stick = [&](SDL_GameControllerAxis axis, bool invert) {
    const double scaled = std::clamp(invert ? -v : v, -1.0, 1.0) * 32767.0;
    SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<Sint16>(std::lround(scaled)));
  };
  // Triggers: 0..1 maps onto the full raw range, released at -32768.
  const auto trigger = [&](SDL_GameControllerAxis axis) {
    const double raw = -32768.0 + std::clamp(v, 0.0, 1.0) * 65535.0;
    SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<Sint16>(std::lround(raw)));
  };
  if (key == "left_x")
    stick(SDL_CONTROLLER_AXIS_LEFTX, false);
  else if (key == "left_y")
    stick(SDL_CONTROLLER_AXIS_LEFTY, true);
  else if (key == "right_x")
    stick(SDL_CONTROLLER_AXIS_RIGHTX, false);
  else if (key == "right_y")
    stick(SDL_CONTROLLER_AXIS_RIGHTY, true);
  else if (key == "left_trigger")
    trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
  else if (key == "right_trigger")
    trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  else
    return false;
  virtual_input_bell().ring();
  return true;
}

void VirtualController::release_all() {
  for (const auto& [key, button] : virtual_buttons()) set_button(key, false);
  for (const char* axis :
       {"left_x", "left_y", "right_x", "right_y", "left_trigger", "right_trigger"}) {
    set_axis(axis, 0.0);
  }
}

}  // namespace thumbdeck
