#include "shell/devhost/devhost_server.h"

#include <httplib.h>

#include <future>
#include <utility>

#include "common/secret.h"
#include "shell/devhost/request_guard.h"
#include "shell/page_headers.h"
#include "shell/ui_assets.h"

namespace thumbdeck {
namespace {

constexpr int kEventPollMs = 15000;

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(to_json_text(body), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  send_json(res, status, Json{{"ok", false}, {"error", why}});
}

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
  std::lock_guard lock(mutex_);
  const bool connected = request.value("connected", controller_ != nullptr);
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
  if (const auto it = request.find("buttons"); it != request.end() && it->is_object()) {
    for (const auto& [key, value] : it->items()) {
      if (!value.is_boolean()) return make_error("button " + key + " must be a boolean");
      if (!controller_->set_button(key, value.get<bool>()))
        return make_error("unknown button: " + key);
    }
  }
  if (const auto it = request.find("axes"); it != request.end() && it->is_object()) {
    for (const auto& [key, value] : it->items()) {
      if (!value.is_number()) return make_error("axis " + key + " must be a number");
      if (!controller_->set_axis(key, value.get<double>()))
        return make_error("unknown axis: " + key);
    }
  }
  return {};
}

DevHost::DevHost(AppHost& app, EventStream& events, std::string token,
                 VirtualControllerSlot* virtual_controller)
    : app_(app),
      events_(events),
      token_(std::move(token)),
      virtual_controller_(virtual_controller),
      server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  install_routes();
}

DevHost::~DevHost() = default;

Result<int> DevHost::bind(int port) {
  const int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                              : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) return make_error("could not listen on 127.0.0.1:" + std::to_string(port));
  port_ = bound;
  return bound;
}

void DevHost::serve() { server_->listen_after_bind(); }

void DevHost::stop() { server_->stop(); }

void DevHost::install_routes() {
  // Every request: loopback Host and Origin only.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!is_loopback_host(req.get_header_value("Host"), port_) ||
        !is_loopback_origin(req.get_header_value("Origin"), port_)) {
      refuse(res, 403, "forbidden: not a loopback request");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const auto authorised = [this](const httplib::Request& req) {
    const auto token = bearer_token(req.get_header_value("Authorization"));
    return token && secret_matches(*token, token_);
  };

  server_->Post("/invoke", [this, authorised](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) return refuse(res, 403, "forbidden: missing or wrong token");
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("cmd") ||
        !body["cmd"].is_string()) {
      return refuse(res, 400, "expected {\"cmd\": NAME, \"args\": {...}}");
    }
    const Json args = body.value("args", Json::object());
    std::promise<Reply> promise;
    auto future = promise.get_future();
    app_.invoke(body["cmd"].get<std::string>(), args,
                [&promise](Reply reply) { promise.set_value(std::move(reply)); });
    res.status = 200;
    res.set_content(reply_record(future.get()), "application/json");
  });

  server_->Get("/platform",
               [this, authorised](const httplib::Request& req, httplib::Response& res) {
                 if (!authorised(req)) return refuse(res, 403, "forbidden: missing or wrong token");
                 send_json(res, 200, Json{{"platform", app_.platform_name()}});
               });

  server_->Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    if (!secret_matches(req.get_param_value("token"), token_)) {
      return refuse(res, 403, "forbidden: missing or wrong token");
    }
    const int id = events_.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, id](size_t, httplib::DataSink& sink) {
          const auto frame = events_.next_frame(id, kEventPollMs);
          const std::string text = frame ? *frame : std::string(": keep-alive\n\n");
          return sink.write(text.data(), text.size());
        },
        [this, id](bool) { events_.unsubscribe(id); });
  });

  server_->Post("/virtual-controller", [this, authorised](const httplib::Request& req,
                                                          httplib::Response& res) {
    if (!authorised(req)) return refuse(res, 403, "forbidden: missing or wrong token");
    if (virtual_controller_ == nullptr) {
      return refuse(res, 404, "the virtual controller is off (set THUMBDECK_VIRTUAL_CONTROLLER=1)");
    }
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return refuse(res, 400, "expected a JSON object");
    if (auto applied = virtual_controller_->apply(body); !applied)
      return refuse(res, 400, applied.error());
    send_json(res, 200, Json{{"ok", true}});
  });

  // The built page.
  server_->Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.path == "/" ? "/index.html" : req.path;
    for (const HeaderField& field : kPageSecurityHeaders) res.set_header(field.name, field.value);
    const auto asset = find_ui_asset(path);
    if (!asset) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.set_content(std::string(asset->bytes), std::string(asset->mime_type));
  });
}

}  // namespace thumbdeck
