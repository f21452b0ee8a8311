// The page's web process extension: lets the app's own page read the published controller
// record from the mirror file (controller_mirror.h) without a message to the program.
//
// Implements: mapping the mirror read-only once per web process (its path and the app's address
// come as the initialisation data), and a function on the app page's top-frame window,
// "__THUMBDECK_CONTROLLER_STATE__" (non-writable, non-configurable, non-enumerable), that takes
// the version the caller last saw and returns that same number when nothing changed, [version,
// text] when the record changed, or null when the mirror cannot answer (the caller then asks by
// message). Frames and documents from any other address get nothing.
// Lacks: any command; everything else still goes through the bridge's messages.
#include <gio/gio.h>
#include <webkit/webkit-web-process-extension.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "shell/gtk/controller_mirror.h"

namespace thumbdeck {
namespace {

constexpr const char* kReaderName = "__THUMBDECK_CONTROLLER_STATE__";

struct ReaderSetup {
  std::unique_ptr<ControllerMirrorView> view;
  std::string app_prefix;
};

JSCValue* read_controller_state(double known, gpointer data) {
  const auto* setup = static_cast<const ReaderSetup*>(data);
  JSCContext* context = jsc_context_get_current();
  const auto known_version = known >= 0 ? static_cast<std::uint64_t>(known) : 0;
  const ControllerMirrorView::Reading reading = setup->view->read(known_version);
  switch (reading.kind) {
    case ControllerMirrorView::Reading::Kind::Unchanged:
      return jsc_value_new_number(context, known);
    case ControllerMirrorView::Reading::Kind::Text:
      return jsc_value_new_array(context, G_TYPE_DOUBLE, static_cast<double>(reading.version),
                                 G_TYPE_STRING, reading.text.c_str(), G_TYPE_NONE);
    case ControllerMirrorView::Reading::Kind::Unavailable:
      break;
  }
  return jsc_value_new_null(context);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                              gpointer data) {
  const auto* setup = static_cast<const ReaderSetup*>(data);
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (uri == nullptr ||
      std::string_view(uri).substr(0, setup->app_prefix.size()) != setup->app_prefix) {
    return;
  }
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* reader = jsc_value_new_function(context, kReaderName, G_CALLBACK(read_controller_state),
                                            const_cast<ReaderSetup*>(setup), nullptr,
                                            JSC_TYPE_VALUE, 1, G_TYPE_DOUBLE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, kReaderName, JSCValuePropertyFlags{}, reader);
  g_object_unref(global);
  g_object_unref(reader);
  g_object_unref(context);
}

void free_setup(gpointer data) { delete static_cast<ReaderSetup*>(data); }

}  // namespace
}  // namespace thumbdeck

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* user_data) {
  using namespace thumbdeck;
  auto* data = const_cast<GVariant*>(user_data);
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE("(ss)"))) return;
  const char* path = nullptr;
  const char* prefix = nullptr;
  g_variant_get(data, "(&s&s)", &path, &prefix);
  auto view = ControllerMirrorView::open(path);
  if (!view) {
    std::cerr << "The page reads the controller by message: " << view.error() << std::endl;
    return;
  }
  auto* setup = new ReaderSetup{std::move(view).value(), prefix};
  // The extension object lives as long as the web process; the setup goes with it.
  g_object_set_data_full(G_OBJECT(extension), "thumbdeck-controller-reader", setup, free_setup);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), setup);
}
