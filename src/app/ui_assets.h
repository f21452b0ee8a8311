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

// The page's Content-Security-Policy, the same wherever it is served. Scripts and styles only
// from the app itself; the network only over https for the language model's API and the
// embedded support page, whose addresses are configuration of the page. Inline styles stay
// allowed because UI libraries set style attributes from script; inline and evaluated scripts
// do not.
inline constexpr char kPageContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob: data:; "
    "connect-src 'self' https:; frame-src 'self' https:; worker-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace thumbdeck
