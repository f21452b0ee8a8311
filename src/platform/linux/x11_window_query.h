// The frontmost application on X11 (see x11_window_query.cpp).
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/window_query.h"

namespace thumbdeck {

class X11WindowQuery {
 public:
  X11WindowQuery();
  ~X11WindowQuery();
  X11WindowQuery(const X11WindowQuery&) = delete;
  X11WindowQuery& operator=(const X11WindowQuery&) = delete;

  // Nothing when no window has the focus or the display cannot be opened (retried each call).
  std::optional<FrontmostApp> frontmost();

 private:
  struct Connection;

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

// A query for the platform table, sharing one X11WindowQuery.
FrontmostAppQuery x11_frontmost_app_query();

}  // namespace thumbdeck
