// The built page, compiled into the program: bytes and MIME type by path ("/index.html").
#pragma once

#include <optional>
#include <string_view>

namespace thumbdeck {

struct UiAsset {
  std::string_view bytes;
  std::string_view mime_type;
};

std::optional<UiAsset> find_ui_asset(std::string_view path);

}  // namespace thumbdeck
