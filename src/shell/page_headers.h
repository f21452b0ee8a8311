// The headers every shell sends with the page's files, wherever it is served (the window's
// thumbdeck:// scheme, the dev host's HTTP).
#pragma once

#include <array>

namespace thumbdeck {

// Scripts and styles only from the app itself; the network only over https for the language
// model's API and the embedded support page, whose addresses are configuration of the page.
// Inline styles stay allowed because UI libraries set style attributes from script; inline
// and evaluated scripts do not.
inline constexpr char kPageContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob: data:; "
    "connect-src 'self' https:; frame-src 'self' https:; worker-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct HeaderField {
  const char* name;
  const char* value;
};

// The files are compiled into the program, so nothing is worth caching: "no-store" keeps an
// old page from outliving an update.
inline constexpr std::array<HeaderField, 4> kPageSecurityHeaders = {{
    {"Content-Security-Policy", kPageContentSecurityPolicy},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
}};

}  // namespace thumbdeck
