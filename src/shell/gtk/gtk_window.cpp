// The window shell on GTK 4 + WebKitGTK 6.0.
//
// Implements: the one window (title, initial and minimum size); a web view with its own web
// context and network session whose data and cache live under the app's directories; the
// page served from compiled-in bytes through thumbdeck:// (app_scheme.cpp); the bridge
// script injected into the top frame only and its reply-capable message handler, every
// message checked against the per-launch secret (page_bridge.cpp); commands handed to
// AppHost::invoke with lane replies posted back to the main thread (main_thread.h); events
// queued until the page subscribes, then delivered in order; navigation kept inside the app,
// "_blank" links and mailto:/tel: handed to the opener command (the rules in
// navigation_policy.h); the window icon by its name
// from the hicolor theme, looked up first in ../share/icons beside the executable (an
// uninstalled build and an install under any prefix alike); the GTK application's
// start-up, the one-time setup step and the exit code.
// Lacks: a tray icon and an application menu (none wanted), remembered window geometry, a
// development-server mode (the dev host serves the page over HTTP instead). A web process that
// ends unexpectedly is replaced by reloading the page, at most three times a minute; after that
// the window shows a plain message instead of a dead page.
#include "shell/gtk/gtk_window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/app_paths.h"
#include "common/secret.h"
#include "shell/gtk/controller_mirror.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/navigation_policy.h"
#include "shell/gtk/page_bridge.h"

namespace thumbdeck {
namespace {

constexpr const char* kWindowTitle = "Thumbdeck";
constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 800;
constexpr int kMinWindowWidth = 800;
constexpr int kMinWindowHeight = 500;

constexpr const char* kOpenUrlCommand = "plugin:opener|open_url";

// A page whose web process ends is reloaded, but not forever: past this many reloads within
// the window below, the window shows kPageFailureMessage instead.
constexpr std::size_t kMaxReloadsPerWindow = 3;
constexpr std::chrono::seconds kReloadWindow{60};
constexpr const char* kPageFailureMessage =
    "Thumbdeck's page stopped working several times in a row. Your controller mappings keep "
    "running; quit and start Thumbdeck again to get the window back.";
constexpr const char* kRunFailure = "Failed to run the application: ";
constexpr const char* kSetupFailure = "Failed to setup app: ";

// Xvfb and other displays without GPU acceleration make GTK's GL renderer and WebKit's
// accelerated compositing fall back slowly or paint nothing at start-up; the software paths
// start quickly everywhere. A choice already in the user's environment wins (overwrite = 0).
// Must run before GTK and WebKit read them, and before WebKit spawns its processes, which
// inherit the environment.
void prefer_software_rendering() {
  setenv("GSK_RENDERER", "cairo", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

std::string display_description() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if (wayland != nullptr && wayland[0] != '\0')
    return std::string("cannot open display ") + wayland;
  if (x11 != nullptr && x11[0] != '\0') return std::string("cannot open display ") + x11;
  return "cannot open display: no display is set (DISPLAY and WAYLAND_DISPLAY are empty)";
}

// One page message awaiting its answer. Owns the WebKit reply and the JavaScript context the
// answer is created in; created, answered and freed on the main thread only.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& text) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply_, value.get());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

// Answers on the main thread, since WebKit objects belong to it: at once when called there
// (inline commands), otherwise posted to it (worker commands).
void answer_on_main_thread(PendingReply* pending, const Reply& reply) {
  std::shared_ptr<PendingReply> owned(pending);
  std::string text = reply_record(reply);
  if (on_main_thread()) {
    owned->send(text);
    return;
  }
  post_to_main([owned = std::move(owned), text = std::move(text)] { owned->send(text); }).detach();
}

using ScriptCallback = std::function<void(Result<std::string>)>;

void finish_script(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptCallback> done(static_cast<ScriptCallback*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &raw_error));
  GErrorPtr error(raw_error);
  if (!value) {
    (*done)(make_error(error ? error->message : "the script failed"));
    return;
  }
  if (jsc_value_is_undefined(value.get())) {
    (*done)(std::string("null"));
    return;
  }
  GCharPtr json(jsc_value_to_json(value.get(), 0));
  (*done)(std::string(json ? json.get() : "null"));
}

}  // namespace

struct WebKitWindowShell::Impl {
  explicit Impl(WindowShellHooks given) : hooks(std::move(given)) {
    assets = hooks.assets ? hooks.assets : AssetLookup(find_ui_asset);
  }
  ~Impl();

  void activate(GtkApplication* gtk_app);
  void build_web_view();
  GObjectPtr<WebKitNetworkSession> make_network_session() const;
  void install_bridge();
  void install_controller_mirror();
  void initialize_extensions();

  void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void subscribe();
  void queue_event(const std::string& event, const Json& payload);
  void schedule_flush_locked();
  void deliver_pending();

  gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void open_externally(const std::string& uri) const;
  void load_changed(WebKitLoadEvent event);
  void window_destroyed();
  void web_process_terminated(WebKitWebProcessTerminationReason reason);
  void show_page_failure();

  WindowShellHooks hooks;
  AssetLookup assets;
  AppHost* app = nullptr;
  std::string secret;
  int exit_code = 0;

  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitNetworkSession> session;
  GObjectPtr<WebKitUserContentManager> content;
  GtkWindow* window = nullptr;    // owned by GTK until destroyed
  WebKitWebView* view = nullptr;  // owned by the window

  // The controller record where the page's web process reads it; null when the extension or
  // the file is missing, and the page then asks by message. Shared with the engine's observer.
  std::shared_ptr<ControllerMirrorFile> mirror;
  std::filesystem::path extensions_dir;

  // Events, from any thread. The page receives them only after it has subscribed; a new
  // document starts unsubscribed, so nothing is handed to a page that has no handler yet.
  std::mutex events_mutex;
  EventQueue pending_events;
  bool subscribed = false;
  bool closed = false;
  MainThreadTask flush_task;

  // When the web process ended unexpectedly, for the reload limit.
  std::deque<std::chrono::steady_clock::time_point> web_process_ends;
};

namespace {

void on_activate(GtkApplication* gtk_app, gpointer data) {
  static_cast<WebKitWindowShell::Impl*>(data)->activate(gtk_app);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<WebKitWindowShell::Impl*>(data)->handle_message(message, reply);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  return static_cast<WebKitWindowShell::Impl*>(data)->decide_policy(decision, type);
}

// window.open(): nothing opens inside the app (navigation_policy.h).
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri != nullptr ? uri : "";
  if (decide_navigation({NavigationKind::NewWindow, address}).open_externally) {
    static_cast<WebKitWindowShell::Impl*>(data)->open_externally(std::string(address));
  }
  return nullptr;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  static_cast<WebKitWindowShell::Impl*>(data)->load_changed(event);
}

// A refused or unreachable address must not replace the app with WebKit's error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer) {
  if (failing_uri != nullptr && is_app_uri(failing_uri)) return FALSE;
  const bool expected =
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  if (!expected) {
    std::cerr << "Refused to leave the app for " << (failing_uri ? failing_uri : "?") << ": "
              << (error ? error->message : "load failed") << std::endl;
  }
  return TRUE;
}

void on_initialize_extensions(WebKitWebContext*, gpointer data) {
  static_cast<WebKitWindowShell::Impl*>(data)->initialize_extensions();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  static_cast<WebKitWindowShell::Impl*>(data)->web_process_terminated(reason);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  static_cast<WebKitWindowShell::Impl*>(data)->window_destroyed();
}

// A session's end or a Control+C quits as closing the window does, so what the window made
// (the controller mirror's file) is removed.
gboolean on_quit_signal(gpointer data) {
  g_application_quit(G_APPLICATION(data));
  return G_SOURCE_CONTINUE;
}

}  // namespace

WebKitWindowShell::Impl::~Impl() {
  {
    std::lock_guard lock(events_mutex);
    closed = true;
    flush_task.cancel();
  }
  if (window != nullptr) gtk_window_destroy(window);
  if (content) g_signal_handlers_disconnect_by_data(content.get(), this);
  if (context) g_signal_handlers_disconnect_by_data(context.get(), this);
}

// The install prefix the running program sits in (bin/ beside lib/ and share/), or empty.
static std::filesystem::path program_prefix() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path().parent_path();
}

// The icons installed with the program come first, so the window has its icon wherever the
// program was installed, whatever the desktop's data directories say.
static void use_installed_icon() {
  std::error_code error;
  const std::filesystem::path prefix = program_prefix();
  if (!prefix.empty()) {
    const std::filesystem::path icons = prefix / "share" / "icons";
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && std::filesystem::is_directory(icons, error)) {
      GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
      gtk_icon_theme_add_search_path(theme, icons.c_str());
      // Without the hicolor theme's index (a desktop that lacks hicolor-icon-theme, or data
      // directories that do not name /usr/share), the largest size still serves as an
      // unthemed icon.
      const std::filesystem::path apps = icons / "hicolor" / "256x256" / "apps";
      gtk_icon_theme_add_search_path(theme, apps.c_str());
    }
  }
  gtk_window_set_default_icon_name(kAppIdentifier);
}

void WebKitWindowShell::Impl::activate(GtkApplication* gtk_app) {
  if (window != nullptr) {
    gtk_window_present(window);
    return;
  }
  use_installed_icon();
  build_web_view();
  window = GTK_WINDOW(gtk_application_window_new(gtk_app));
  gtk_window_set_title(window, kWindowTitle);
  gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
  gtk_widget_set_size_request(GTK_WIDGET(window), kMinWindowWidth, kMinWindowHeight);
  gtk_window_set_child(window, GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
  // "Start Minimized": the window starts iconified, out of the way but in the desktop's task
  // list, where the user brings it back; the engine runs all the same. Shown, not presented:
  // presenting asks the window manager to activate the window, which takes it out of the icon.
  if (app->starts_minimized()) {
    gtk_window_minimize(window);
    gtk_widget_set_visible(GTK_WIDGET(window), TRUE);
  } else {
    gtk_window_present(window);
  }
  // The page loads in WebKit's processes while setup runs here; its first commands are
  // handled only after setup, once this callback has returned to the event loop.
  webkit_web_view_load_uri(view, kAppStartUri);

  if (auto status = app->setup(); !status) {
    std::cerr << kSetupFailure << status.error() << std::endl;
    exit_code = 1;
    g_application_quit(G_APPLICATION(gtk_app));
  }
}

GObjectPtr<WebKitNetworkSession> WebKitWindowShell::Impl::make_network_session() const {
  auto data_dir = app_data_dir();
  auto cache_dir = app_cache_dir();
  if (!data_dir || !cache_dir) {
    // Without a home directory nothing can persist; the page still runs.
    return GObjectPtr<WebKitNetworkSession>(webkit_network_session_new_ephemeral());
  }
  const std::string data = (*data_dir / "webkit").string();
  const std::string cache = (*cache_dir / "webkit").string();
  return GObjectPtr<WebKitNetworkSession>(webkit_network_session_new(data.c_str(), cache.c_str()));
}

void WebKitWindowShell::Impl::install_bridge() {
  content.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), kBridgeHandlerName, nullptr);
  const std::string signal =
      std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_script_message), this);

  // Top frame only, and only in the app's own documents: a frame or a foreign page never
  // sees the secret.
  const std::string source = bridge_user_script(secret, app->platform_name());
  const char* const allow_list[] = {"thumbdeck://app/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);

  for (const std::string& extra : hooks.all_frames_scripts) {
    WebKitUserScript* frame_script =
        webkit_user_script_new(extra.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), frame_script);
    webkit_user_script_unref(frame_script);
  }
}

// WebKit compares each path given to its sandbox with the resolved home directory and crashes
// when the home directory does not resolve (a HOME that names nothing): then the sandbox gets
// no path of ours, and the page reads the controller by message.
static std::optional<std::string> sandbox_refusal() {
  const char* home = g_get_home_dir();
  GCharPtr resolved(home != nullptr ? realpath(home, nullptr) : nullptr);
  if (resolved) return std::nullopt;
  return std::string("the home directory ") + (home != nullptr ? home : "(none)") +
         " cannot be resolved";
}

// The page's 60-a-second controller read, answered inside its own web process from a shared
// file the engine's thread keeps current: no message, no wake-up of this thread. Without the
// extension beside the program, or without a place for the file, the page asks by message.
void WebKitWindowShell::Impl::install_controller_mirror() {
  const std::filesystem::path prefix = program_prefix();
  if (prefix.empty()) return;
  const std::filesystem::path dir = prefix / "lib" / "thumbdeck" / "web-extensions";
  std::error_code error;
  if (!std::filesystem::is_regular_file(dir / "thumbdeck-controller-reader.so", error)) return;
  if (auto refused = sandbox_refusal()) {
    std::cerr << "The page reads the controller by message: " << *refused << std::endl;
    return;
  }
  auto file = ControllerMirrorFile::create();
  if (!file) {
    std::cerr << "The page reads the controller by message: " << file.error() << std::endl;
    return;
  }
  mirror = std::move(file).value();
  extensions_dir = dir;
  // The web process runs in a sandbox that sees only what is named here, read-only.
  webkit_web_context_add_path_to_sandbox(context.get(), dir.c_str(), TRUE);
  webkit_web_context_add_path_to_sandbox(context.get(), mirror->directory().c_str(), TRUE);
  g_signal_connect(context.get(), "initialize-web-process-extensions",
                   G_CALLBACK(on_initialize_extensions), this);
  app->observe_controller_text([written = mirror](std::uint64_t revision, const JsonText& text) {
    written->write(revision, *text);
  });
}

void WebKitWindowShell::Impl::initialize_extensions() {
  webkit_web_context_set_web_process_extensions_directory(context.get(), extensions_dir.c_str());
  const std::string path = mirror->path().string();
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context.get(), g_variant_new("(ss)", path.c_str(), "thumbdeck://app/"));
}

void WebKitWindowShell::Impl::build_web_view() {
  context.reset(webkit_web_context_new());
  register_app_scheme(context.get(), &assets);
  install_controller_mirror();
  session = make_network_session();
  install_bridge();

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                      "network-session", session.get(), "user-content-manager",
                                      content.get(), "settings", settings.get(), nullptr));
  // The page's own dark background, so the window never flashes white while it loads.
  const GdkRGBA background{10.0f / 255.0f, 10.0f / 255.0f, 15.0f / 255.0f, 1.0f};
  webkit_web_view_set_background_color(view, &background);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

void WebKitWindowShell::Impl::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(
        reply, "Refused: the message did not come from the application page");
    return;
  }
  GCharPtr text(jsc_value_to_string(message));
  auto parsed = read_bridge_message(text ? text.get() : "", secret);
  if (!parsed) {
    webkit_script_message_reply_return_error_message(reply, parsed.error().c_str());
    return;
  }
  auto* pending = new PendingReply(reply, jsc_value_get_context(message));
  if (std::holds_alternative<BridgeSubscribe>(*parsed)) {
    subscribe();
    answer_on_main_thread(pending, Reply::success(nullptr));
    return;
  }
  auto& call = std::get<BridgeInvoke>(*parsed);
  // The dispatcher calls `done` exactly once, which hands `pending` on to the reply job.
  app->invoke(call.command, call.args,
              [pending](Reply result) { answer_on_main_thread(pending, result); });
}

void WebKitWindowShell::Impl::subscribe() {
  std::lock_guard lock(events_mutex);
  subscribed = true;
  schedule_flush_locked();
}

void WebKitWindowShell::Impl::queue_event(const std::string& event, const Json& payload) {
  std::lock_guard lock(events_mutex);
  pending_events.push(event, payload);
  schedule_flush_locked();
}

// Always posted, never inline: emit() may be called on the main thread from inside a command
// body, and the delivery must not run under the caller's feet. The task is cancelled with the
// window, so it never outlives `this`.
void WebKitWindowShell::Impl::schedule_flush_locked() {
  if (!subscribed || closed || flush_task.pending() || pending_events.empty()) return;
  flush_task = post_to_main([this] { deliver_pending(); });
}

void WebKitWindowShell::Impl::deliver_pending() {
  std::vector<PendingEvent> batch;
  {
    std::lock_guard lock(events_mutex);
    flush_task.cancel();  // this run: events queued from now on post the next one
    if (!subscribed || view == nullptr) return;
    batch = pending_events.take_all();
  }
  if (batch.empty()) return;
  const std::string script = event_delivery_script(batch);
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Applies navigation_policy.h to WebKit's decision.
gboolean WebKitWindowShell::Impl::decide_policy(WebKitPolicyDecision* decision,
                                                WebKitPolicyDecisionType type) {
  NavigationRequest request;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_response_get_uri(
        webkit_response_policy_decision_get_response(response_decision));
    request.kind = NavigationKind::Response;
    request.uri = uri != nullptr ? uri : "";
    request.main_resource =
        webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
  } else {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    request.kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                       ? NavigationKind::NewWindow
                       : NavigationKind::Navigation;
    request.uri = uri != nullptr ? uri : "";
    request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  }
  const NavigationVerdict verdict = decide_navigation(request);
  if (verdict.load) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (verdict.open_externally) open_externally(std::string(request.uri));
  return TRUE;
}

// Through the opener command, whose lane keeps the desktop's handler (xdg-open may wait for a
// browser) off the main thread; a failure is only logged, as a browser would.
void WebKitWindowShell::Impl::open_externally(const std::string& uri) const {
  app->invoke(kOpenUrlCommand, Json{{"url", uri}}, [uri](Reply reply) {
    if (!reply.ok) std::cerr << "Failed to open " << uri << ": " << reply.error_text() << std::endl;
  });
}

void WebKitWindowShell::Impl::load_changed(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    std::lock_guard lock(events_mutex);
    subscribed = false;  // a new document: events wait for its handler
  } else if (event == WEBKIT_LOAD_FINISHED && hooks.on_page_loaded) {
    hooks.on_page_loaded();
  }
}

void WebKitWindowShell::Impl::web_process_terminated(WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || view == nullptr) return;
  std::cerr << "The page's web process ended unexpectedly ("
            << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit")
            << ")" << std::endl;
  const auto now = std::chrono::steady_clock::now();
  while (!web_process_ends.empty() && now - web_process_ends.front() > kReloadWindow) {
    web_process_ends.pop_front();
  }
  web_process_ends.push_back(now);
  if (web_process_ends.size() > kMaxReloadsPerWindow) {
    show_page_failure();
    return;
  }
  {
    std::lock_guard lock(events_mutex);
    subscribed = false;  // the new document subscribes again
  }
  std::cerr << "Reloading the page" << std::endl;
  webkit_web_view_load_uri(view, kAppStartUri);
}

// A plain native message in place of the page: the window stays, and says what to do.
void WebKitWindowShell::Impl::show_page_failure() {
  std::cerr << "The page keeps failing; showing a message instead" << std::endl;
  {
    std::lock_guard lock(events_mutex);
    subscribed = false;
  }
  GtkWidget* label = gtk_label_new(kPageFailureMessage);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(label, 48);
  gtk_widget_set_margin_end(label, 48);
  view = nullptr;  // the window releases it with the child it replaces
  gtk_window_set_child(window, label);
}

void WebKitWindowShell::Impl::window_destroyed() {
  window = nullptr;
  view = nullptr;
  std::lock_guard lock(events_mutex);
  subscribed = false;
}

WebKitWindowShell::WebKitWindowShell(WindowShellHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(hooks))) {}

WebKitWindowShell::~WebKitWindowShell() = default;

int WebKitWindowShell::run(AppHost& app) {
  impl_->app = &app;
  prefer_software_rendering();
  if (!gtk_init_check()) {
    std::cerr << kRunFailure << display_description() << std::endl;
    return 1;
  }
  auto secret = random_hex_secret(kBridgeSecretBytes);
  if (!secret) {
    std::cerr << kRunFailure << secret.error() << std::endl;
    return 1;
  }
  impl_->secret = std::move(secret).value();
  if (impl_->hooks.on_secret_created) impl_->hooks.on_secret_created(impl_->secret);

  // Non-unique: no single-instance handover over D-Bus; argc 0: the program takes no options.
  GObjectPtr<GtkApplication> gtk_app(gtk_application_new(kAppIdentifier, G_APPLICATION_NON_UNIQUE));
  g_signal_connect(gtk_app.get(), "activate", G_CALLBACK(on_activate), impl_.get());
  const guint term_source = g_unix_signal_add(SIGTERM, on_quit_signal, gtk_app.get());
  const guint interrupt_source = g_unix_signal_add(SIGINT, on_quit_signal, gtk_app.get());
  const int status = g_application_run(G_APPLICATION(gtk_app.get()), 0, nullptr);
  g_source_remove(term_source);
  g_source_remove(interrupt_source);
  app.observe_controller_text(nullptr);
  if (impl_->window != nullptr) gtk_window_destroy(impl_->window);
  if (impl_->exit_code != 0) return impl_->exit_code;
  if (status != 0) {
    std::cerr << kRunFailure << "the event loop ended with status " << status << std::endl;
  }
  return status;
}

void WebKitWindowShell::emit(const std::string& event, const Json& payload) {
  impl_->queue_event(event, payload);
}

void WebKitWindowShell::evaluate_script(const std::string& body, ScriptCallback done) {
  if (impl_->view == nullptr) {
    done(make_error("The window is not open"));
    return;
  }
  auto* callback = new ScriptCallback(std::move(done));
  webkit_web_view_call_async_javascript_function(impl_->view, body.data(),
                                                 static_cast<gssize>(body.size()), nullptr, nullptr,
                                                 nullptr, nullptr, finish_script, callback);
}

void WebKitWindowShell::close() {
  if (impl_->window != nullptr) gtk_window_close(impl_->window);
}

}  // namespace thumbdeck
