// The window context on a private Xvfb: fake application windows that set the window-manager
// properties themselves, and one run under a real EWMH window manager.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "commands/window_context.h"
#include "platform/linux/linux_platform.h"
#include "support/xvfb.h"

// Xlib last: its macros (None, Status, Bool) collide with C++ names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

// Tests the window-context query against an Xvfb server, with fake applications acting as separate
// X clients. A FakeApp opens its own connection and creates one top-level window with a class
// hint. Its helpers set titles, write or delete the root's _NET_ACTIVE_WINDOW, set the input
// focus, or send an activation request, and each of these syncs so the change is on the server
// before the next step. The fixture points DISPLAY at the fixture's server and builds the platform
// services, and every query goes through current_->frontmost_app. WindowManager starts a real
// manager process whose environment is rewritten to target the chosen display.
extern char** environ;

namespace thumbdeck {
namespace {

// An application's connection with one top-level window.
class FakeApp {
 public:
  // The window is created unmapped; the class hint is synced so a query on another connection
  // already sees it.
  FakeApp(const std::string& display_name, const char* instance, const char* klass) {
    display_ = XOpenDisplay(display_name.c_str());
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 10, 10, 300, 200, 0, 0, 0);
    // Instance goes into res_name and klass into res_class; the tests expect app_name to come from
    // the class, e.g. "Code".
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(klass)};
    XSetClassHint(display_, window_, &hint);
    XSync(display_, False);
  }
  // Closing the connection destroys the windows it created, which is how the stale-id test gets an
  // id that no longer exists.
  ~FakeApp() { XCloseDisplay(display_); }
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;

  Display* display() const { return display_; }
  Window window() const { return window_; }

  void set_utf8_title(const std::string& title) {
    // Format 8 with the byte count: the title's UTF-8 bytes are stored unchanged under type
    // UTF8_STRING.
    XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSync(display_, False);
  }
  void set_latin1_title(const std::string& title) {
    // Stored as type STRING, so a byte such as \xe9 is read back as Latin-1.
    XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSync(display_, False);
  }
  // What a window manager does: name the active window on the root.
  void set_active(Window window) {
    // One 32-bit item holding a window id; the id is written as given even if no such window
    // exists.
    XChangeProperty(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
    XSync(display_, False);
  }
  void clear_active() {
    // With the property gone, the query has no active window and must use the input focus.
    XDeleteProperty(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"));
    XSync(display_, False);
  }
  void map_and_focus(Window target) {
    // The map is synced and given a short pause before the focus is set, because focusing a window
    // that is not yet viewable fails.
    XMapWindow(display_, window_);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XSetInputFocus(display_, target, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
  Window add_child() {
    // A child of the app window at 5,5, sized 50x50; it becomes viewable only when its parent is
    // mapped.
    const Window child = XCreateSimpleWindow(display_, window_, 5, 5, 50, 50, 0, 0, 0);
    XMapWindow(display_, child);
    XSync(display_, False);
    return child;
  }
  // Asks the window manager to activate this window (EWMH client message).
  void request_activation() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    // In EWMH, source indication 1 marks the request as coming from an application, not a pager.
    event.xclient.data.l[0] = 1;  // from an application
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the root with the substructure masks, so a manager that selects redirection on the
    // root receives it; without a manager nothing happens.
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
  }

 private:
  // False creates the atom when it does not exist yet.
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  Display* display_;
  Window window_;
};

class WindowContextOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok()) << "Xvfb did not start";
    // DISPLAY must be set before the services are built, so they talk to this server; current_
    // lets a test swap in other services.
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    platform_ = linux_platform_services();
    current_ = &platform_;
  }

  Json query() {
    auto answer = get_window_context(current_->frontmost_app);
    EXPECT_TRUE(answer);
    return *answer;
  }

  // Polls until the application name is `app_name` (the window manager works asynchronously).
  Json query_until(const std::string& app_name) {
    Json answer;
    // At most 300 tries 10 ms apart, about 3 s plus query time; the last answer is returned even
    // without a match, so the caller's check shows what was seen.
    for (int i = 0; i < 300; ++i) {
      answer = query();
      if (answer["app_name"] == app_name) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return answer;
  }

  testing::PrivateXvfb xvfb_;
  PlatformServices platform_;
  const PlatformServices* current_ = nullptr;
};

TEST_F(WindowContextOnX, ActiveWindowNamesTheApplicationAndItsFile) {
  FakeApp editor(xvfb_.display(), "code", "Code");
  editor.set_utf8_title("main.RS - thumbdeck - Visual Studio Code");
  editor.set_latin1_title("ignored while _NET_WM_NAME is set");
  editor.set_active(editor.window());
  EXPECT_EQ(
      query().dump(),
      R"({"app_name":"Code","window_title":"main.RS - thumbdeck - Visual Studio Code","file_name":"main.RS","file_extension":"rs","app_id":"vscode"})");
}

TEST_F(WindowContextOnX, TitleEncodingsAndMissingNames) {
  FakeApp app(xvfb_.display(), "term", "Alacritty");
  app.set_active(app.window());
  EXPECT_EQ(query()["window_title"], "") << "no title at all";

  // One byte \xe9 stands for é, so the expected title is "Café menu".
  app.set_latin1_title("Caf\xe9 menu");
  EXPECT_EQ(query()["window_title"], "Café menu") << "WM_NAME is Latin-1";

  app.set_utf8_title("");
  EXPECT_EQ(query()["window_title"], "Café menu") << "an empty _NET_WM_NAME falls back to WM_NAME";

  // \xff and \xfe each become one U+FFFD, and the truncated sequence \xe2\x82 becomes a single
  // U+FFFD, as the expected string shows.
  app.set_utf8_title("ok \xff\xfe \xe2\x82 end ✓");
  EXPECT_EQ(query()["window_title"], "ok \uFFFD\uFFFD \uFFFD end ✓")
      << "ill-formed UTF-8 is replaced";
  EXPECT_EQ(query()["app_id"], "terminal");

  // An empty class name yields app_name "Unknown" and app_id "unknown".
  FakeApp classless(xvfb_.display(), "only-instance", "");
  classless.set_active(classless.window());
  const Json nameless = query();
  EXPECT_EQ(nameless["app_name"], "Unknown");
  EXPECT_EQ(nameless["app_id"], "unknown");
}

TEST_F(WindowContextOnX, WithoutWindowManagerTheFocusIsWalkedUpToItsApplication) {
  FakeApp app(xvfb_.display(), "gimp", "Gimp-2.10");
  app.set_utf8_title("Image");
  app.clear_active();
  const Window child = app.add_child();
  app.map_and_focus(child);
  const Json answer = query();
  EXPECT_EQ(answer["app_name"], "Gimp-2.10");
  EXPECT_EQ(answer["window_title"], "Image");
  EXPECT_EQ(answer["app_id"], "gimp210");
}

TEST_F(WindowContextOnX, StaleOrForeignWindowIdsAreOrdinaryAnswers) {
  FakeApp app(xvfb_.display(), "firefox", "firefox");
  app.set_utf8_title("Start Page");
  app.map_and_focus(app.window());
  Window gone = 0;
  {
    FakeApp closed(xvfb_.display(), "closed", "Closed");
    gone = closed.window();
  }
  app.set_active(gone);
  EXPECT_EQ(query()["app_name"], "firefox") << "a stale active window falls back to the focus";
  app.set_active(0x7ffffff);
  EXPECT_EQ(query()["app_id"], "firefox") << "a window id nobody owns";

  // PointerRoot focus leaves no application window focused, so the answer is the default record.
  XSetInputFocus(app.display(), PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(app.display(), False);
  EXPECT_EQ(query().dump(), to_json(WindowContext{}).dump()) << "no application has the focus";
}

TEST_F(WindowContextOnX, WithoutADisplayTheFixedUnknownRecord) {
  // The fresh services are queried without DISPLAY and then again with DISPLAY naming a display
  // that has no server; both give the default record.
  unsetenv("DISPLAY");
  PlatformServices fresh = linux_platform_services();
  current_ = &fresh;
  EXPECT_EQ(query().dump(), to_json(WindowContext{}).dump());
  setenv("DISPLAY", ":4999", 1);
  EXPECT_EQ(query().dump(), to_json(WindowContext{}).dump());
}

TEST_F(WindowContextOnX, ALostServerIsAnswerNotACrashAndIsReconnected) {
  // This test uses a second server; platform_ from SetUp still answers the queries.
  auto first = std::make_unique<testing::PrivateXvfb>();
  ASSERT_TRUE(first->ok());
  setenv("DISPLAY", first->display().c_str(), 1);
  {
    FakeApp app(first->display(), "kitty", "kitty");
    app.set_active(app.window());
    EXPECT_EQ(query()["app_id"], "terminal");
  }
  // Destroying the holder takes the server away while the services' connection to it is still
  // open.
  first.reset();  // the X server goes away under the open connection
  EXPECT_EQ(query().dump(), to_json(WindowContext{}).dump());

  // DISPLAY is switched back to the fixture's server, so the reconnect can succeed.
  setenv("DISPLAY", xvfb_.display().c_str(), 1);
  FakeApp editor(xvfb_.display(), "code", "Code");
  editor.set_active(editor.window());
  EXPECT_EQ(query()["app_id"], "vscode") << "the next call connects again";
}

// A real EWMH window manager sets and follows _NET_ACTIVE_WINDOW itself.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display) {
    const std::string variable = "DISPLAY=" + display;
    std::vector<char*> env;
    // The child's environment is copied without any DISPLAY entry, then given the wanted one; the
    // pointers stay valid until posix_spawnp returns.
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    }
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    const char* argv[] = {"matchbox-window-manager", "-use_titlebar", "no", nullptr};
    // posix_spawnp searches PATH; on failure pid_ stays -1, so ok() fails the test's assert.
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, const_cast<char* const*>(argv),
                     env.data()) != 0)
      pid_ = -1;
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    // SIGTERM, then waitpid reaps the child so no zombie is left.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST_F(WindowContextOnX, FollowsARealWindowManager) {
  WindowManager manager(xvfb_.display());
  ASSERT_TRUE(manager.ok());
  // Windows mapped before the manager takes over the root would not be managed by it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it take the root

  FakeApp terminal(xvfb_.display(), "alacritty", "Alacritty");
  terminal.set_utf8_title("~/src");
  // The manager activates the newly mapped window on its own time, which is why the check polls
  // with query_until.
  XMapWindow(terminal.display(), terminal.window());
  XSync(terminal.display(), False);
  EXPECT_EQ(query_until("Alacritty")["window_title"], "~/src");

  FakeApp editor(xvfb_.display(), "code", "Code");
  editor.set_utf8_title("lib.ts - app - Visual Studio Code");
  XMapWindow(editor.display(), editor.window());
  XSync(editor.display(), False);
  const Json front = query_until("Code");
  EXPECT_EQ(front["file_name"], "lib.ts");
  EXPECT_EQ(front["app_id"], "vscode");

  terminal.request_activation();
  EXPECT_EQ(query_until("Alacritty")["app_id"], "terminal");

  editor.request_activation();
  EXPECT_EQ(query_until("Code")["app_name"], "Code");
  // When the active window is destroyed, the manager is expected to hand activation back to the
  // terminal.
  XDestroyWindow(editor.display(), editor.window());
  XSync(editor.display(), False);
  EXPECT_EQ(query_until("Alacritty")["app_name"], "Alacritty")
      << "the manager refocuses the other window";
}

}  // namespace
}  // namespace thumbdeck
