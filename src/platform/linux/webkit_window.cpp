// Placeholder until the WebKitGTK window lands.
#include "platform/linux/webkit_window.h"

namespace thumbdeck {

struct WebKitWindowShell::Impl {};
// impl_ is a raw owner; the destructor deletes it, and copying is disabled so it is freed only
// once.
WebKitWindowShell::WebKitWindowShell() : impl_(new Impl) {}
WebKitWindowShell::~WebKitWindowShell() { delete impl_; }
int WebKitWindowShell::run(Application& app) {
  // Exit code 1 when setup reports failure, otherwise 0.
  if (auto status = app.setup(); !status) return 1;
  return 0;
}
void WebKitWindowShell::emit(const std::string&, const Json&) {}

}  // namespace thumbdeck
