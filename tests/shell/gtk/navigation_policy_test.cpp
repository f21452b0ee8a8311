// The window's navigation rules, case by case: what loads, what is refused, and what goes to
// the system's handler instead.
#include "shell/gtk/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace thumbdeck {
namespace {

struct Case {
  NavigationKind kind;
  const char* uri;
  bool main_resource;
  bool user_gesture;
  bool load;
  bool open_externally;
};

TEST(NavigationPolicy, AllowsRefusesAndHandsOut) {
  using K = NavigationKind;
  const Case cases[] = {
      // The top frame's document: the app's own, nothing else.
      {K::Response, "thumbdeck://app/index.html", true, false, true, false},
      {K::Response, "thumbdeck://app/", true, false, true, false},
      {K::Response, "thumbdeck://other/index.html", true, false, false, false},
      {K::Response, "https://example.com/", true, false, false, false},
      {K::Response, "file:///etc/passwd", true, false, false, false},
      {K::Response, "", true, false, false, false},
      // A frame's document (the support page) is left to the frame rules.
      {K::Response, "https://example.com/", false, false, true, false},
      // Navigations: the app, the web and inline documents load; local files never do.
      {K::Navigation, "thumbdeck://app/index.html", false, false, true, false},
      {K::Navigation, "https://example.com/support", false, false, true, false},
      {K::Navigation, "http://example.com/", false, false, true, false},
      {K::Navigation, "about:blank", false, false, true, false},
      {K::Navigation, "data:text/html,hi", false, false, true, false},
      {K::Navigation, "blob:thumbdeck://app/1234", false, false, true, false},
      {K::Navigation, "file:///etc/passwd", false, true, false, false},
      {K::Navigation, "javascript:alert(1)", false, true, false, false},
      {K::Navigation, "ftp://example.com/", false, true, false, false},
      {K::Navigation, "", false, true, false, false},
      // Case matters: a scheme that only looks like an allowed one is refused.
      {K::Navigation, "HTTPS://example.com/", false, true, false, false},
      // Mail and phone links open the system's handler, but only on a click.
      {K::Navigation, "mailto:help@example.com", false, true, false, true},
      {K::Navigation, "tel:+15550100", false, true, false, true},
      {K::Navigation, "mailto:help@example.com", false, false, false, false},
      // Never a second window: web, mail and phone go out, gesture or not; the rest is dropped.
      {K::NewWindow, "https://example.com/", false, false, false, true},
      {K::NewWindow, "http://example.com/", false, false, false, true},
      {K::NewWindow, "mailto:help@example.com", false, false, false, true},
      {K::NewWindow, "thumbdeck://app/index.html", false, false, false, false},
      {K::NewWindow, "file:///etc/passwd", false, false, false, false},
      {K::NewWindow, "data:text/html,hi", false, false, false, false},
  };
  for (const Case& c : cases) {
    const NavigationVerdict got =
        decide_navigation({c.kind, c.uri, c.main_resource, c.user_gesture});
    EXPECT_EQ(got, (NavigationVerdict{c.load, c.open_externally}))
        << "kind " << static_cast<int>(c.kind) << " uri \"" << c.uri << "\" main "
        << c.main_resource << " gesture " << c.user_gesture << ": load " << got.load << " open "
        << got.open_externally;
  }
}

}  // namespace
}  // namespace thumbdeck
