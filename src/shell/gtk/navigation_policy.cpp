/*
 * Turns a NavigationRequest into a verdict using only string prefix checks. decide_navigation
 * picks a rule by request kind and leans on is_app_uri and is_external_address.
 */
#include "shell/gtk/navigation_policy.h"

#include "common/external_address.h"
#include "shell/gtk/app_scheme.h"

namespace thumbdeck {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// What a frame may load: the app, the web (the embedded support page) and inline documents.
bool is_loadable_in_frame(std::string_view uri) {
  for (const std::string_view scheme :
       {"thumbdeck:", "https:", "http:", "about:", "data:", "blob:"}) {
    if (starts_with(uri, scheme)) return true;
  }
  return false;
}

}  // namespace

NavigationVerdict decide_navigation(const NavigationRequest& request) {
  switch (request.kind) {
    case NavigationKind::Response:
      // Subresources and frame documents pass. The top frame's own document passes only if it is
      // an app address.
      return {!request.main_resource || is_app_uri(request.uri), false};
    case NavigationKind::NewWindow:
      return {false, is_external_address(request.uri)};
    case NavigationKind::Navigation:
      if (is_loadable_in_frame(request.uri)) return {true, false};
      // A navigation that is refused goes to the desktop only when the address is external and the
      // user's gesture started it.
      return {false, is_external_address(request.uri) && request.user_gesture};
  }
  return {};
}

}  // namespace thumbdeck
