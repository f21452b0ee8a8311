// The process-wide Xlib error handler next to GTK's own: a protocol error on one of our
// connections is a value and never ends the process, and GTK's error traps on its own display
// keep working, in either order of installation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/x11_display.h"
#include "support/xvfb.h"

// GTK's X11 header and Xlib last: Xlib's macros (None, Status, Bool) collide with C++ names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#undef Status

namespace thumbdeck {
namespace {

constexpr Window kNoSuchWindow = 0x7ffffff;

int bad_window_read(Display* display) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, kNoSuchWindow, XA_WM_NAME, 0, 16, False,
                                        AnyPropertyType, &type, &format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return status;
}

// GTK's trap around a failing request on GTK's own connection reports the error.
int gtk_trapped_error() {
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  bad_window_read(gdk_x11_display_get_xdisplay(display));
  return gdk_x11_display_error_trap_pop(display);
}

// A failing request on our connection comes back as a value.
std::optional<std::string> our_error() {
  auto connection = X11Connection::open();
  if (!connection) return "open failed: " + connection.error();
  bad_window_read(reinterpret_cast<Display*>((*connection)->display()));
  return (*connection)->take_error();
}

class GtkAndOurHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok());
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
  }
  testing::PrivateXvfb xvfb_;
};

TEST_F(GtkAndOurHandler, GtkFirstThenOurs) {
  ASSERT_TRUE(gtk_init_check());
  ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default()));
  const auto error = our_error();
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("BadWindow"), std::string::npos) << *error;
  EXPECT_EQ(gtk_trapped_error(), BadWindow) << "errors on GTK's display still reach GTK";
}

// Needs a process of its own, as ctest runs every test: the handler and GTK are set up once per
// process.
TEST_F(GtkAndOurHandler, OursFirstThenGtk) {
  if (gdk_display_get_default() != nullptr) GTEST_SKIP() << "GTK already runs in this process";
  const auto first = our_error();
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("BadWindow"), std::string::npos) << *first;
  ASSERT_TRUE(gtk_init_check());
  (void)our_error();  // GTK's handler now sees our connection's errors first; it must not exit
  EXPECT_EQ(gtk_trapped_error(), BadWindow);
}

}  // namespace
}  // namespace thumbdeck
