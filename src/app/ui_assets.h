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

// The page's Content-Security-Policy: its own scripts and styles only, no plug-ins, no
// framing by others, bridge traffic to its own origin.
inline constexpr std::string_view kPageContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace thumbdeck
