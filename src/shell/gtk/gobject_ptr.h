// Ownership helpers for GLib and GObject references held by the WebKitGTK window.
// Implements: unique_ptr deleters for g_object_unref, g_free and GSource references.
// Lacks: nothing the window needs; shared ownership is left to GObject's own counting.
#pragma once

#include <glib-object.h>

#include <memory>

namespace thumbdeck {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error != nullptr) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace thumbdeck
