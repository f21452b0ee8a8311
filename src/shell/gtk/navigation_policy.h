// What the window lets a page load and what it hands to the desktop instead, as pure rules over
// the address and the kind of request; the window applies the verdict to WebKit's decision.
//
// The top frame shows the app and nothing else; frames (the embedded support page) may load the
// web and inline documents; local files and unknown schemes never load. Nothing opens a second
// window: web, mail and phone addresses asked for in one go to the system's handler, and a mail
// or phone link clicked in a frame does too, as a browser would.
#pragma once

#include <string_view>

namespace thumbdeck {

enum class NavigationKind {
  // A document about to be shown: `main_resource` when it is the top frame's own document.
  Response,
  // A frame (the top one included) about to navigate.
  Navigation,
  // A "_blank" link or window.open().
  NewWindow,
};

struct NavigationRequest {
  NavigationKind kind = NavigationKind::Navigation;
  std::string_view uri;
  bool main_resource = false;  // Response only
  bool user_gesture = false;   // Navigation only
};

struct NavigationVerdict {
  bool load = false;             // let WebKit go on as it would
  bool open_externally = false;  // hand `uri` to the system's handler

  bool operator==(const NavigationVerdict&) const = default;
};

NavigationVerdict decide_navigation(const NavigationRequest& request);

}  // namespace thumbdeck
