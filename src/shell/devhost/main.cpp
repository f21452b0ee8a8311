// thumbdeck-devhost: the same managed state, setup, engine thread and dispatcher as the app,
// without the window, reachable over loopback HTTP.
//   THUMBDECK_DEVHOST_PORT          port on 127.0.0.1 (default 1421; 0 = any free port)
//   THUMBDECK_DEVHOST_TOKEN         the access token (default: random per run)
//   THUMBDECK_VIRTUAL_CONTROLLER=1  attach a virtual controller as the only controller
// Options (development only; the window has none of them):
//   --ai-provider-origin ORIGIN     the page talks to this text-enhancement provider instead of
//                                   the real one (e.g. a loopback fake): the page's security
//                                   policy allows exactly ORIGIN, and the printed address hands
//                                   it to the page in its fragment
//   --ai-timeout-ms N               the page's time limit for one provider request
//   --model-catalogue FILE          the speech model catalogue to offer instead of the
//                                   compiled-in one (e.g. models on a loopback server)
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/application.h"
#include "common/secret.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/virtual_controller_slot.h"
#include "settings/input_path_setting.h"
#include "shell/devhost/devhost_server.h"

namespace {

constexpr std::size_t kTokenBytes = 16;  // 32 hex digits

struct Options {
  std::string ai_provider_origin;                        // empty: the real provider
  std::string ai_timeout_ms;                             // empty: the page's own limit
  std::optional<std::filesystem::path> model_catalogue;  // nothing: the compiled-in one
};

// "http" or "https", "://", a host of letters, digits, dots and hyphens, an optional port, and
// nothing else: the value goes into a response header and the page's address as it is.
bool is_plain_origin(std::string_view text) {
  std::size_t rest = 0;
  if (text.starts_with("http://")) {
    rest = 7;
  } else if (text.starts_with("https://")) {
    rest = 8;
  } else {
    return false;
  }
  const std::string_view authority = text.substr(rest);
  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty()) return false;
  for (const char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  if (colon == std::string_view::npos) return true;
  const std::string_view port = authority.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (const char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const long number = std::strtol(std::string(port).c_str(), nullptr, 10);
  return number >= 1 && number <= 65535;
}

bool is_positive_count(std::string_view text) {
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return std::strtol(std::string(text).c_str(), nullptr, 10) > 0;
}

// The options, or nothing after saying on stderr what was wrong.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) {
      std::cerr << "unknown option or missing value: " << name << std::endl;
      return std::nullopt;
    }
    const std::string_view value = argv[++i];
    if (name == "--ai-provider-origin" && is_plain_origin(value)) {
      options.ai_provider_origin = value;
    } else if (name == "--ai-timeout-ms" && is_positive_count(value)) {
      options.ai_timeout_ms = value;
    } else if (name == "--model-catalogue" && !value.empty()) {
      options.model_catalogue = std::filesystem::path(value);
    } else {
      std::cerr << "usage: thumbdeck-devhost [--ai-provider-origin http://HOST:PORT] "
                   "[--ai-timeout-ms N] [--model-catalogue FILE]; not valid: "
                << name << " " << value << std::endl;
      return std::nullopt;
    }
  }
  return options;
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace thumbdeck;
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) return 2;
  const std::string port_text = env_or("THUMBDECK_DEVHOST_PORT", "1421");
  char* end = nullptr;
  const long port = std::strtol(port_text.c_str(), &end, 10);
  if (*end != '\0' || port < 0 || port > 65535) {
    std::cerr << "THUMBDECK_DEVHOST_PORT must be a port number, not " << port_text << std::endl;
    return 2;
  }
  std::string token = env_or("THUMBDECK_DEVHOST_TOKEN", "");
  if (token.empty()) {
    auto fresh = random_hex_secret(kTokenBytes);
    if (!fresh) {
      std::cerr << "running the dev host failed: " << fresh.error() << std::endl;
      return 1;
    }
    token = std::move(fresh).value();
  }
  const bool use_virtual = env_or("THUMBDECK_VIRTUAL_CONTROLLER", "") == "1";

  auto data_dir = default_data_dir();
  if (!data_dir) {
    std::cerr << "Failed to setup app: " << data_dir.error() << std::endl;
    return 1;
  }

  VirtualControllerSlot virtual_controller;
  PlatformServices platform =
      linux_platform_services(stored_input_path_in(*data_dir / kSettingsFileName));
  if (use_virtual) platform = with_only_virtual_controller(std::move(platform), virtual_controller);

  EventStream events;
  Application app(std::move(platform), events, *data_dir, options->model_catalogue);
  DevHost host(app, events, token, use_virtual ? &virtual_controller : nullptr);
  if (!options->ai_provider_origin.empty())
    host.use_ai_provider_origin(options->ai_provider_origin);
  auto bound = host.bind(static_cast<int>(port));
  if (!bound) {
    std::cerr << "running the dev host failed: " << bound.error() << std::endl;
    return 1;
  }
  if (auto setup = app.setup(); !setup) {
    std::cerr << "Failed to setup app: " << setup.error() << std::endl;
    return 1;
  }
  // The page reads its token, and the development provider settings, from the fragment.
  std::string fragment = "token=" + token;
  if (!options->ai_provider_origin.empty())
    fragment += "&ai_provider=" + options->ai_provider_origin;
  if (!options->ai_timeout_ms.empty()) fragment += "&ai_timeout_ms=" + options->ai_timeout_ms;
  std::cout << "devhost listening on http://127.0.0.1:" << *bound << "/#" << fragment << std::endl;
  host.serve();
  return 0;
}
