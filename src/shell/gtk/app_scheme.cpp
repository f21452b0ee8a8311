// Serving the compiled-in page through the thumbdeck:// scheme (see app_scheme.h).
// Implements: request routing, MIME types from the asset table, the page's security headers.
// Lacks: methods other than GET are answered like GET (the page only reads its files).
#include "shell/gtk/app_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include "shell/gtk/gobject_ptr.h"
#include "shell/page_headers.h"

namespace thumbdeck {
namespace {

constexpr std::string_view kAppPrefix = "thumbdeck://app";

struct ResponseSpec {
  std::string_view body;
  std::string content_type;
  int status = 200;
  const char* reason = "OK";
};

ResponseSpec not_found() { return {"Not found", "text/plain; charset=utf-8", 404, "Not Found"}; }

SoupMessageHeaders* security_headers(const std::string& content_type) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  for (const HeaderField& field : kPageSecurityHeaders) {
    soup_message_headers_replace(headers, field.name, field.value);
  }
  return headers;
}

void finish(WebKitURISchemeRequest* request, const ResponseSpec& spec) {
  // The bytes are static (compiled in or owned by the caller for the process's life), so the
  // stream borrows them without a copy.
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
      spec.body.data(), static_cast<gssize>(spec.body.size()), nullptr));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(spec.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(spec.status),
                                        spec.reason);
  webkit_uri_scheme_response_set_content_type(response.get(), spec.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), security_headers(spec.content_type));
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* lookup = static_cast<const AssetLookup*>(user_data);
  const auto path = app_asset_path(webkit_uri_scheme_request_get_uri(request));
  const auto asset = path ? (*lookup)(*path) : std::nullopt;
  if (!asset) {
    finish(request, not_found());
    return;
  }
  finish(request, {asset->bytes, std::string(asset->mime_type)});
}

}  // namespace

std::optional<std::string> app_asset_path(std::string_view uri) {
  if (uri.substr(0, kAppPrefix.size()) != kAppPrefix) return std::nullopt;
  std::string_view rest = uri.substr(kAppPrefix.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;  // another host, such as thumbdeck://app.example
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest == "/") return std::string("/index.html");
  const std::string encoded(rest);
  GCharPtr decoded(g_uri_unescape_string(encoded.c_str(), nullptr));
  if (!decoded) return std::nullopt;
  return std::string(decoded.get());
}

void register_app_scheme(WebKitWebContext* context, const AssetLookup* lookup) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve,
                                         const_cast<AssetLookup*>(lookup), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
}

}  // namespace thumbdeck
