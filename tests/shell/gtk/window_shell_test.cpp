// The real window under a private Xvfb, in-process: the bridge round trip, a cross-origin
// frame's refused attempts, events queued before the page subscribed, navigation policy and
// the served files' headers. The page is a small test page, not the product's.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "commands/dispatcher.h"
#include "engine/engine_shared.h"
#include "security_rules.h"
#include "shell/gtk/app_scheme.h"
#include "shell/gtk/page_bridge.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "window_harness.h"

namespace thumbdeck::testing {
namespace {

using namespace std::chrono_literals;

// GTK opens its display once per process and WebKit keeps paths under the first HOME it saw,
// so the suite shares one private X server and one home; every test gets its own settings
// directory, application and window.
struct SharedSession {
  PrivateXvfb xvfb;
  TempDir home;
};

class WindowShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = new SharedSession(); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(session_->xvfb.ok()) << "Xvfb did not start";
    setenv("DISPLAY", session_->xvfb.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("HOME", session_->home.path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    setenv("GTK_A11Y", "none", 1);  // no accessibility bus in the test environment
    harness_ = std::make_unique<WindowHarness>(data_dir_.path());
  }

  // Registers "test_record", which counts its calls: what a forged or refused message reaches.
  void add_counting_command(std::atomic<int>& calls) {
    harness_->app().dispatcher().add_command(
        {"test_record", {}, Lane::Inline, [&calls](const Json&) -> Result<Json> {
           ++calls;
           return Json(nullptr);
         }});
  }

  // Runs `body` once the page has loaded, then checks the window closed cleanly.
  void run_window(const std::function<void()>& body) {
    const int code = harness_->run(body);
    EXPECT_FALSE(harness_->timed_out()) << "the test page never finished loading";
    EXPECT_EQ(code, 0);
  }

  // A picture of the whole screen for the CI artifacts, once the page has painted.
  void save_screenshot(const std::string& name) {
    page(
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return "
        "null;");
    const std::filesystem::path dir = TD_TEST_ARTIFACTS_DIR;
    std::filesystem::create_directories(dir);
    const std::string command = "import -window root '" + (dir / name).string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The script's result; objects compare regardless of key order.
  nlohmann::json page(const std::string& script) {
    auto result = run_in_page(harness_->shell(), script);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? nlohmann::json::parse(result->dump()) : nlohmann::json();
  }

  static SharedSession* session_;
  TempDir data_dir_;
  std::unique_ptr<WindowHarness> harness_;
};

SharedSession* WindowShellTest::session_ = nullptr;

TEST_F(WindowShellTest, PageRoundTripsCommandsThroughTheBridge) {
  // A worker command answers from the dispatcher's worker thread, not the main thread.
  std::atomic<bool> ran_off_main{false};
  const auto main_thread = std::this_thread::get_id();
  harness_->app().dispatcher().add_command({"test_worker_echo",
                                            {{"text", ArgType::String}},
                                            Lane::Input,
                                            [&](const Json& args) -> Result<Json> {
                                              if (std::this_thread::get_id() != main_thread)
                                                ran_off_main = true;
                                              return args.at("text");
                                            }});

  run_window([&] {
    const nlohmann::json result = page(R"JS(
      const native = window.__THUMBDECK_NATIVE__;
      const call = async (cmd, args) => JSON.parse(await native.invoke(cmd, args));
      const many = await Promise.all(Array.from({ length: 40 }, (_, i) =>
        i % 2 ? call('test_worker_echo', { text: 'w' + i }) : call('get_controller_state')));
      return {
        platform: native.platform,
        frozen: Object.isFrozen(native),
        state: await call('get_controller_state', {}),
        missing: await call('no_such_command', {}),
        worker: await call('test_worker_echo', { text: 'from the worker ✓' }),
        badArgs: await call('test_worker_echo', {}),
        manyOk: many.every((reply, i) => reply.ok && (i % 2 ? reply.value === 'w' + i
                                                            : reply.value.name === 'No controller')),
        moduleRan: window.moduleRan === true,
        heading: document.getElementById('heading').textContent,
      };
    )JS");
    EXPECT_EQ(result["platform"], "linux");
    EXPECT_EQ(result["frozen"], true);
    EXPECT_EQ(result["state"]["ok"], true);
    EXPECT_EQ(result["state"]["value"]["connected"], false);
    EXPECT_EQ(result["state"]["value"]["name"], "No controller");
    EXPECT_EQ(result["missing"],
              nlohmann::json::parse(R"({"ok":false,"error":"command no_such_command not found"})"));
    EXPECT_EQ(result["worker"],
              nlohmann::json::parse(R"({"ok":true,"value":"from the worker ✓"})"));
    EXPECT_EQ(result["badArgs"]["ok"], false);
    EXPECT_NE(result["badArgs"]["error"].get<std::string>().find("missing required key text"),
              std::string::npos);
    EXPECT_EQ(result["manyOk"], true);
    EXPECT_EQ(result["moduleRan"], true);
    EXPECT_EQ(result["heading"], "Thumbdeck window test ✓");
  });
  EXPECT_TRUE(ran_off_main);
}

// The controller record is read in the page's own process from the mirror the engine keeps;
// one too long for the mirror comes by message. Either way the page gets the published text.
TEST_F(WindowShellTest, PageReadsTheControllerRecordFromTheMirrorOrByMessage) {
  const std::string read_twice = R"JS(
    const native = window.__THUMBDECK_NATIVE__;
    const text = await native.invoke('get_controller_state');
    return { text, again: (await native.invoke('get_controller_state')) === text,
             mirrored: window.__THUMBDECK_CONTROLLER_STATE__(-1) };
  )JS";
  harness_ = std::make_unique<WindowHarness>(data_dir_.path(), test_page_hooks(), false);
  run_window([&] {
    EngineShared& engine = *harness_->app().engine();
    for (const std::size_t name_length : {std::size_t{10}, std::size_t{70000}}) {
      ControllerState pad;
      pad.connected = true;
      pad.name = std::string(name_length, 'n');
      engine.publish(pad);
      const nlohmann::json read = page(read_twice);
      if (name_length < 1000) {
        ASSERT_TRUE(read["mirrored"].is_array()) << read["mirrored"].dump();
        EXPECT_EQ(read["mirrored"][1], *engine.state_text());
      } else {
        EXPECT_TRUE(read["mirrored"].is_null()) << "too long for the mirror";
      }
      EXPECT_EQ(read["text"], "{\"ok\":true,\"value\":" + *engine.state_text() + "}")
          << "name of " << name_length;
      EXPECT_EQ(read["again"], true);
      EXPECT_EQ(nlohmann::json::parse(read["text"].get<std::string>())["value"]["name"], pad.name);
    }
  });
}

TEST_F(WindowShellTest, CrossOriginFrameAndForgedMessagesCannotInvokeCommands) {
  std::atomic<int> calls{0};
  add_counting_command(calls);

  run_window([&] {
    const nlohmann::json frame = page("return await window.frameReport;");
    // The frame can reach the handler (which is why messages carry the secret) ...
    EXPECT_EQ(frame["hasHandler"], true);
    // ... but has no bridge object of its own and cannot reach the top frame's.
    EXPECT_EQ(frame["hasNative"], false);
    EXPECT_EQ(frame["hasStateReader"], false);
    EXPECT_EQ(frame["parentNative"], "blocked");
    save_screenshot("window-test-page.png");
    ASSERT_TRUE(frame["attempts"].is_array());
    for (const nlohmann::json& attempt : frame["attempts"]) {
      EXPECT_TRUE(attempt.contains("rejected")) << attempt.dump();
    }

    // A script in the top frame that bypasses the closure has no secret either.
    const nlohmann::json forged = page(R"JS(
      const handler = window.webkit.messageHandlers.thumbdeck;
      try {
        await handler.postMessage('f'.repeat(64) + JSON.stringify({ cmd: 'test_record', args: {} }));
        return 'resolved';
      } catch (error) {
        return String(error);
      }
    )JS");
    EXPECT_NE(forged.get<std::string>().find("Refused"), std::string::npos) << forged.dump();
    EXPECT_EQ(calls.load(), 0);

    // The page's own bridge still works.
    const nlohmann::json own =
        page("return JSON.parse(await window.__THUMBDECK_NATIVE__.invoke('test_record', {}));");
    EXPECT_EQ(own["ok"], true);
    EXPECT_EQ(calls.load(), 1);
  });
}

TEST_F(WindowShellTest, EventsEmittedBeforeTheHandlerArriveInOrder) {
  WebKitWindowShell& shell = harness_->shell();
  shell.emit("test:event", Json(0));  // before the event loop even started
  constexpr int kThreaded = 200;

  run_window([&] {
    shell.emit("test:event", Json(1));  // page loaded, no handler yet
    // Text a helper might produce: non-ASCII, a line separator, an invalid UTF-8 byte.
    shell.emit("test:text", Json(std::string("é \u2028 \xff end")));
    spin_until([] { return false; }, 300ms);
    EXPECT_EQ(page("return window.received.length;"), 0);

    page(R"JS(
      window.__THUMBDECK_NATIVE__.setEventHandler((event, payload) =>
        window.received.push([event, payload]));
      return null;
    )JS");
    std::thread emitter([&] {
      for (int i = 2; i < 2 + kThreaded; ++i) shell.emit("test:event", Json(i));
    });
    emitter.join();
    ASSERT_TRUE(
        spin_until([&] { return page("return window.received.length;") == kThreaded + 3; }, 10s));

    const nlohmann::json received = page("return window.received;");
    EXPECT_EQ(received[0], nlohmann::json::parse(R"(["test:event", 0])"));
    EXPECT_EQ(received[1], nlohmann::json::parse(R"(["test:event", 1])"));
    EXPECT_EQ(received[2], nlohmann::json::parse(R"(["test:text", "é \u2028 \ufffd end"])"));
    for (int i = 2; i < 2 + kThreaded; ++i) {
      EXPECT_EQ(received[i + 1], nlohmann::json::array({"test:event", i}));
    }
  });
}

TEST_F(WindowShellTest, TopFrameStaysInTheAppAndLinksGoToTheSystemHandler) {
  run_window([&] {
    page("window.marker = 'same document'; return null;");
    // A response for another origin, an unreachable site and a local file: all refused, and
    // no error page replaces the app.
    for (const char* target :
         {"thumbdeck://elsewhere/index.html", "https://example.invalid/", "file:///etc/hostname"}) {
      page(std::string("window.location.href = '") + target + "'; return null;");
      spin_until([] { return false; }, 1500ms);
      const nlohmann::json state =
          page("return { href: location.href, marker: window.marker ?? null };");
      EXPECT_EQ(state["href"], kAppStartUri) << target;
      EXPECT_EQ(state["marker"], "same document") << target;
    }

    page("document.getElementById('external').click(); return null;");
    page("document.getElementById('mail').click(); return null;");
    EXPECT_TRUE(spin_until([&] { return harness_->opened_addresses().size() >= 2; }, 5s));
    const auto opened = harness_->opened_addresses();
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://example.org/docs", "mailto:help@example.org"}));
    EXPECT_EQ(page("return location.href;"), kAppStartUri);
  });
}

// The shells' common security table, against the window: the headers on the page's files,
// and near misses of the bridge secret posted straight to the message handler.
TEST_F(WindowShellTest, KeepsThePageSecurityRules) {
  std::string secret;
  WindowShellHooks hooks = test_page_hooks();
  hooks.on_secret_created = [&](const std::string& created) { secret = created; };
  harness_ = std::make_unique<WindowHarness>(data_dir_.path(), std::move(hooks));
  std::atomic<int> calls{0};
  add_counting_command(calls);

  run_window([&] {
    std::string fetch_headers = "const names = [";
    for (const auto& header : expected_page_headers()) fetch_headers += "'" + header.name + "',";
    fetch_headers += R"JS(];
      const out = {};
      for (const path of ['/test.js', '/missing.js']) {
        const response = await fetch(path);
        out[path] = { status: response.status, type: response.headers.get('content-type') };
        for (const name of names) out[path][name] = response.headers.get(name);
      }
      let evalBlocked = false;
      try { eval('1'); } catch (error) { evalBlocked = true; }
      out.inlineRan = window.inlineRan === true;
      out.evalBlocked = evalBlocked;
      return out;
    )JS";
    const nlohmann::json result = page(fetch_headers);
    EXPECT_EQ(result["/test.js"]["status"], 200);
    EXPECT_EQ(result["/test.js"]["type"], "text/javascript; charset=utf-8");
    EXPECT_EQ(result["/missing.js"]["status"], 404);
    for (const char* path : {"/test.js", "/missing.js"}) {
      for (const auto& header : expected_page_headers()) {
        EXPECT_EQ(result[path][header.name], header.value) << path << " " << header.name;
      }
    }
    EXPECT_EQ(result["inlineRan"], false);
    EXPECT_EQ(result["evalBlocked"], true);

    ASSERT_EQ(secret.size(), kBridgeSecretLength);
    for (const std::string& forged : refused_secrets(secret)) {
      const nlohmann::json answer = page(
          "const handler = window.webkit.messageHandlers.thumbdeck;"
          "try { await handler.postMessage(" +
          nlohmann::json(forged).dump() +
          " + JSON.stringify({ cmd: 'test_record', args: {} })); return 'resolved'; }"
          "catch (error) { return String(error); }");
      // Messages are framed by the secret's length, so a longer near miss reads as the secret
      // followed by a malformed body: refused either way, and no command runs.
      const std::string text = answer.get<std::string>();
      EXPECT_TRUE(text.find("Refused") != std::string::npos ||
                  text.find("Malformed bridge message") != std::string::npos)
          << forged << ": " << text;
    }
    EXPECT_EQ(calls.load(), 0);
  });
}

// The page's JSON is outside input: one nesting limit, and a message beyond it is refused
// without taking the window down.
TEST_F(WindowShellTest, DeeplyNestedMessagesAreRefused) {
  std::string secret;
  WindowShellHooks hooks = test_page_hooks();
  hooks.on_secret_created = [&](const std::string& created) { secret = created; };
  harness_ = std::make_unique<WindowHarness>(data_dir_.path(), std::move(hooks));
  run_window([&] {
    const nlohmann::json answer = page(
        "const handler = window.webkit.messageHandlers.thumbdeck;"
        "const deep = '['.repeat(60000) + ']'.repeat(60000);"
        "try { await handler.postMessage(" +
        nlohmann::json(secret).dump() +
        " + '{\"cmd\":\"get_engine_state\",\"args\":' + deep + '}'); return 'resolved'; }"
        "catch (error) { return String(error); }");
    EXPECT_NE(answer.get<std::string>().find("nesting deeper than 512 levels"), std::string::npos)
        << answer.dump();
    const nlohmann::json own = page(
        "return JSON.parse(await window.__THUMBDECK_NATIVE__.invoke('get_engine_state', {}));");
    EXPECT_EQ(own["ok"], true);
  });
}

// The web process of this window: a descendant of this process (WebKit may start it through
// a sandbox helper).
std::optional<pid_t> web_process_pid() {
  std::map<pid_t, std::pair<pid_t, std::string>> processes;  // pid -> parent, name
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    processes[std::stoi(name)] = {parent, line.substr(open + 1, close - open - 1)};
  }
  for (const auto& [pid, info] : processes) {
    if (info.second.rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t up = info.first; up > 1 && processes.contains(up); up = processes[up].first) {
      if (up == getpid()) return pid;
    }
  }
  return std::nullopt;
}

TEST_F(WindowShellTest, AKilledWebProcessBringsThePageBack) {
  run_window([&] {
    page("window.marker = 'first document'; return null;");
    const auto pid = web_process_pid();
    ASSERT_TRUE(pid.has_value()) << "no web process found";
    ASSERT_EQ(kill(*pid, SIGKILL), 0);
    ASSERT_TRUE(spin_until([&] { return harness_->page_loads() >= 2; }, 30s))
        << "the page did not come back";
    const nlohmann::json after = page(R"JS(
      return {
        marker: window.marker ?? null,
        reply: JSON.parse(await window.__THUMBDECK_NATIVE__.invoke('get_engine_state', {})),
      };
    )JS");
    EXPECT_EQ(after["marker"], nullptr);
    EXPECT_EQ(after["reply"]["ok"], true);
  });
}

// Reloading is limited: a web process that keeps ending leaves a plain message, not a loop.
TEST_F(WindowShellTest, AWebProcessThatKeepsEndingLeavesAMessage) {
  run_window([&] {
    for (int reload = 1; reload <= 3; ++reload) {
      const auto pid = web_process_pid();
      ASSERT_TRUE(pid.has_value()) << "no web process found before kill " << reload;
      ASSERT_EQ(kill(*pid, SIGKILL), 0);
      ASSERT_TRUE(spin_until([&] { return harness_->page_loads() >= reload + 1; }, 30s))
          << "the page did not come back after kill " << reload;
    }
    const auto pid = web_process_pid();
    ASSERT_TRUE(pid.has_value());
    ASSERT_EQ(kill(*pid, SIGKILL), 0);
    EXPECT_TRUE(spin_until(
        [&] {
          auto result = run_in_page(harness_->shell(), "return 1;", 1s);
          return !result.ok() && result.error() == "The window is not open";
        },
        20s))
        << "the page was not replaced by the message";
    EXPECT_EQ(harness_->page_loads(), 4);
  });
}

}  // namespace
}  // namespace thumbdeck::testing
