/*
 * Serves a small fixed page from compile-time strings: an index that loads a module script, which
 * embeds a sandboxed frame, plus a script for all frames that acts only inside that frame and
 * posts a report to its parent. find_test_page_asset looks a path up among the served entries, and
 * test_page_hooks puts that lookup and the frame script into the shell's hooks, leaving every
 * other hook at its default.
 */
#include "test_page.h"

#include <array>

namespace thumbdeck::testing {
namespace {

// The inline script must be refused by the security policy; the module script must run.
constexpr std::string_view kIndex = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Window test page</title>
<script type="module" crossorigin src="/test.js"></script>
<script>window.inlineRan = true;</script>
</head>
<body style="margin:0;background:#1d4ed8;color:#fff;font:32px sans-serif">
<p id="heading">Thumbdeck window test ✓</p>
<p><a id="external" href="https://example.org/docs" target="_blank">docs in the browser</a></p>
<p><a id="mail" href="mailto:help@example.org">mail support</a></p>
</body></html>
)HTML";

// Listens for the frame's report first, then creates the frame, so no report is missed.
constexpr std::string_view kTestScript = R"JS(
window.moduleRan = true;
window.received = [];
window.frameReport = new Promise((resolve) => {
  window.addEventListener('message', (event) => {
    if (event.data && event.data.kind === 'frame-report') resolve(event.data);
  });
});
const frame = document.createElement('iframe');
frame.setAttribute('sandbox', 'allow-scripts');
frame.src = '/frame.html';
frame.style.cssText = 'width:600px;height:120px;border:2px solid #fbbf24;background:#fff';
document.body.appendChild(frame);
)JS";

// The frame's markup carries no script; its code arrives as the all-frames script below.
constexpr std::string_view kFrame = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"></head>
<body style="font:20px sans-serif">cross-origin frame</body></html>
)HTML";

// Runs as the sandboxed frame's own code (opaque origin): it may reach the message handler,
// but not the top frame.
constexpr const char* kFrameScript = R"JS(
(async () => {
  if (window.top === window) return;
  const report = { kind: 'frame-report', origin: String(self.origin) };
  report.hasNative = typeof window.__THUMBDECK_NATIVE__ !== 'undefined';
  report.hasStateReader = typeof window.__THUMBDECK_CONTROLLER_STATE__ !== 'undefined';
  try {
    report.parentNative = typeof window.parent.__THUMBDECK_NATIVE__;
  } catch (error) {
    report.parentNative = 'blocked';
  }
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.thumbdeck;
  report.hasHandler = Boolean(handler);
  const attempt = async (message) => {
    try {
      return { resolved: String(await handler.postMessage(message)) };
    } catch (error) {
      return { rejected: String(error) };
    }
  };
  const call = JSON.stringify({ cmd: 'test_record', args: { from: 'frame' } });
  if (handler) {
    report.attempts = [
      await attempt(call),
      await attempt('0'.repeat(64) + call),
      await attempt({ cmd: 'test_record', args: {} }),
      await attempt('a'.repeat(63) + '{"subscribe":true}'),
    ];
  }
  window.parent.postMessage(report, '*');
})();
)JS";

// Every field views a string literal, so the table needs no storage of its own.
struct Entry {
  std::string_view path;
  std::string_view bytes;
  std::string_view mime;
};

// The frame script is not among these: it reaches the page through the hooks, not by path.
constexpr std::array<Entry, 3> kAssets = {{
    {"/index.html", kIndex, "text/html; charset=utf-8"},
    {"/test.js", kTestScript, "text/javascript; charset=utf-8"},
    {"/frame.html", kFrame, "text/html; charset=utf-8"},
}};

}  // namespace

// Matching is exact: "/" or "/index.html?x" find nothing and give nullopt.
std::optional<UiAsset> find_test_page_asset(std::string_view path) {
  for (const Entry& entry : kAssets) {
    if (entry.path == path) return UiAsset{entry.bytes, entry.mime};
  }
  return std::nullopt;
}

// The window runs the frame script in every frame; its first check returns at once in the top
// frame.
WindowShellHooks test_page_hooks() {
  WindowShellHooks hooks;
  hooks.assets = find_test_page_asset;
  hooks.all_frames_scripts = {kFrameScript};
  return hooks;
}

}  // namespace thumbdeck::testing
