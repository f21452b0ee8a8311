#include "platform/linux/virtual_controller_slot.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace thumbdeck {
namespace {

class NamedControllersOnly final : public GamepadContext {
 public:
  NamedControllersOnly(std::unique_ptr<GamepadContext> inner, std::string name)
      : inner_(std::move(inner)), name_(std::move(name)) {}

  std::optional<GamepadEvent> next_event() override { return inner_->next_event(); }
  std::vector<ControllerInfo> controllers() override {
    std::vector<ControllerInfo> kept;
    for (auto& info : inner_->controllers()) {
      if (info.name == name_) kept.push_back(std::move(info));
    }
    return kept;
  }
  std::optional<GamepadReading> read(const std::string& id) override { return inner_->read(id); }
  void wait_for_input(std::chrono::milliseconds timeout) override {
    inner_->wait_for_input(timeout);
  }
  void wake() override { inner_->wake(); }

 private:
  std::unique_ptr<GamepadContext> inner_;
  std::string name_;
};

}  // namespace

std::unique_ptr<GamepadContext> only_controllers_named(std::unique_ptr<GamepadContext> inner,
                                                       std::string name) {
  return std::make_unique<NamedControllersOnly>(std::move(inner), std::move(name));
}

Status VirtualControllerSlot::apply(const Json& request) {
  if (!request.is_object()) return make_error("expected a JSON object");
  const auto connected_field = request.find("connected");
  if (connected_field != request.end() && !connected_field->is_boolean()) {
    return make_error("connected must be true or false");
  }
  for (const char* part : {"buttons", "axes"}) {
    const auto it = request.find(part);
    if (it != request.end() && !it->is_object()) {
      return make_error(std::string(part) + " must be an object");
    }
  }
  std::lock_guard lock(mutex_);
  const bool connected =
      connected_field != request.end() ? connected_field->get<bool>() : controller_ != nullptr;
  const bool sets_state = request.contains("buttons") || request.contains("axes");
  if (!connected) {
    controller_.reset();
    if (sets_state) return make_error("the virtual controller is disconnected");
    return {};
  }
  if (!controller_) {
    auto attached = VirtualController::attach(kName);
    if (!attached)
      return make_error("could not attach the virtual controller: " + attached.error());
    controller_ = std::move(attached).value();
  }
  if (const auto it = request.find("buttons"); it != request.end()) {
    for (const auto& [key, value] : it->items()) {
      if (!value.is_boolean()) return make_error("button " + key + " must be a boolean");
      if (!controller_->set_button(key, value.get<bool>()))
        return make_error("unknown button: " + key);
    }
  }
  if (const auto it = request.find("axes"); it != request.end()) {
    for (const auto& [key, value] : it->items()) {
      if (!value.is_number()) return make_error("axis " + key + " must be a number");
      if (!controller_->set_axis(key, value.get<double>()))
        return make_error("unknown axis: " + key);
    }
  }
  return {};
}

PlatformServices with_only_virtual_controller(PlatformServices services,
                                              VirtualControllerSlot& slot) {
  services.open_gamepad = [open_real = services.open_gamepad,
                           &slot]() -> Result<std::unique_ptr<GamepadContext>> {
    TD_TRY(slot.apply(Json{{"connected", true}}));
    TD_TRY_ASSIGN(std::unique_ptr<GamepadContext> context, open_real());
    return only_controllers_named(std::move(context), VirtualControllerSlot::kName);
  };
  return services;
}

}  // namespace thumbdeck
