// The headers every shell sends with the page's files, wherever it is served (the window's
// thumbdeck:// scheme, the dev host's HTTP).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace thumbdeck {

// The one outside origin the page may connect to: the language model's web API (the page's
// AI_PROVIDER_CONFIG must name the same origin). The dev host can put another origin in its
// place at run time (a loopback fake provider in tests); the window never does.
#ifndef THUMBDECK_AI_PROVIDER_ORIGIN
#define THUMBDECK_AI_PROVIDER_ORIGIN "https://generativelanguage.googleapis.com"
#endif

// Scripts and styles only from the app itself; connections only to the app and the language
// model's API; frames over https for the embedded support page, whose address is
// configuration of the page. Inline styles stay allowed because UI libraries set style
// attributes from script; inline and evaluated scripts do not.
#define THUMBDECK_CSP_BEFORE_PROVIDER                                                 \
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "         \
  "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob: data:; " \
  "connect-src 'self' "
#define THUMBDECK_CSP_AFTER_PROVIDER               \
  "; frame-src 'self' https:; worker-src 'self'; " \
  "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"

inline constexpr char kPageContentSecurityPolicy[] =
    THUMBDECK_CSP_BEFORE_PROVIDER THUMBDECK_AI_PROVIDER_ORIGIN THUMBDECK_CSP_AFTER_PROVIDER;

// The same policy with `provider_origin` as the one outside origin. The caller checks that it
// is a plain origin (scheme, host, optional port): it goes into a header as it is.
inline std::string page_content_security_policy(std::string_view provider_origin) {
  return std::string(THUMBDECK_CSP_BEFORE_PROVIDER) + std::string(provider_origin) +
         THUMBDECK_CSP_AFTER_PROVIDER;
}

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
