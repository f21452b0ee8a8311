// The app's own URI scheme: the page and its files are served from bytes compiled into the
// program, never from disk or the network.
//
// Implements: thumbdeck://app/<path> -> asset lookup with its MIME type, 404 for anything
// else, and the page's security headers (shell/page_headers.h) on every response.
// Lacks: range requests (the assets are in memory).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ui_assets.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace thumbdeck {

using AssetLookup = std::function<std::optional<UiAsset>(std::string_view path)>;

inline constexpr const char* kAppScheme = "thumbdeck";
inline constexpr const char* kAppStartUri = "thumbdeck://app/index.html";

// The asset path a URI of the app addresses ("/index.html" for "thumbdeck://app/"), or
// nothing for a URI outside the app or with a path that does not decode.
std::optional<std::string> app_asset_path(std::string_view uri);

inline bool is_app_uri(std::string_view uri) { return app_asset_path(uri).has_value(); }

// Registers the scheme on `context` as secure and serves it from `lookup`, which must outlive
// the context.
void register_app_scheme(WebKitWebContext* context, const AssetLookup* lookup);

}  // namespace thumbdeck
