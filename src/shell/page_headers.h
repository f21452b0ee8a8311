// The headers every shell sends with the page's files, wherever it is served (the window's
// thumbdeck:// scheme, the dev host's HTTP).
#pragma once

#include <array>

namespace thumbdeck {

// The one outside origin the page may connect to: the language model's web API (the page's
// AI_PROVIDER_CONFIG must name the same origin). A test build may add one loopback origin of
// a fake provider with THUMBDECK_AI_TEST_ORIGIN, e.g. -DTHUMBDECK_AI_TEST_ORIGIN=
// "\"http://127.0.0.1:8765\"", and must build the page with VITE_THUMBDECK_AI_BASE_URL to match.
#ifndef THUMBDECK_AI_PROVIDER_ORIGIN
#define THUMBDECK_AI_PROVIDER_ORIGIN "https://generativelanguage.googleapis.com"
#endif
#ifdef THUMBDECK_AI_TEST_ORIGIN
#define THUMBDECK_AI_CONNECT_SOURCES THUMBDECK_AI_PROVIDER_ORIGIN " " THUMBDECK_AI_TEST_ORIGIN
#else
#define THUMBDECK_AI_CONNECT_SOURCES THUMBDECK_AI_PROVIDER_ORIGIN
#endif

// Scripts and styles only from the app itself; connections only to the app and the language
// model's API; frames over https for the embedded support page, whose address is
// configuration of the page. Inline styles stay allowed because UI libraries set style
// attributes from script; inline and evaluated scripts do not.
inline constexpr char kPageContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob: data:; "
    "connect-src 'self' " THUMBDECK_AI_CONNECT_SOURCES
    "; frame-src 'self' https:; worker-src 'self'; "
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
