// Page cost per controller poll, read from Chromium's performance trace: the built page served
// by thumbdeck-devhost with its virtual controller, in headless Debian chromium. Reports the
// renderer main thread's script and rendering time per 16 ms poll, first with the controller
// untouched, then with one button changing on every tenth poll. Prints numbers; asserts none.
//
//   node bench/ui/poll_trace.mjs [seconds]      (THUMBDECK_DEVHOST_BIN as for the browser tests)

import {
  launchBrowser,
  startDevhost,
} from "../../ui/tests/browser/support.mjs";

const SECONDS = Number(process.argv[2] ?? 10);
const POLL_MS = 16;
const CATEGORIES = [
  "devtools.timeline",
  "disabled-by-default-devtools.timeline",
  "v8.execute",
  "blink",
].join(",");

const SCRIPT = new Set([
  "FunctionCall",
  "EvaluateScript",
  "TimerFire",
  "FireAnimationFrame",
  "RunMicrotasks",
  "EventDispatch",
  "v8.callFunction",
  "XHRReadyStateChange",
  "ResourceReceivedData",
]);
const RENDER = new Set([
  "UpdateLayoutTree",
  "RecalculateStyles",
  "Layout",
  "PrePaint",
  "Paint",
  "PaintImage",
  "Layerize",
  "UpdateLayer",
  "UpdateLayerTree",
  "CompositeLayers",
  "Commit",
]);

/** Total time covered by a set of [start, end] intervals, overlaps counted once. */
function covered(intervals) {
  intervals.sort((a, b) => a[0] - b[0]);
  let total = 0;
  let end = -Infinity;
  for (const [s, e] of intervals) {
    if (e <= end) continue;
    total += e - Math.max(s, end);
    end = e;
  }
  return total;
}

async function trace(page, seconds, during) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const done = new Promise((resolve) =>
    cdp.once("Tracing.tracingComplete", resolve),
  );
  await cdp.send("Tracing.start", {
    categories: CATEGORIES,
    transferMode: "ReportEvents",
  });
  const started = Date.now();
  await during(seconds * 1000);
  const elapsed = Date.now() - started;
  await cdp.send("Tracing.end");
  await done;
  await cdp.detach();

  const mainThreads = new Set(
    events
      .filter(
        (e) => e.name === "thread_name" && e.args?.name === "CrRendererMain",
      )
      .map((e) => `${e.pid}:${e.tid}`),
  );
  const onMain = events.filter(
    (e) => e.ph === "X" && mainThreads.has(`${e.pid}:${e.tid}`),
  );
  const span = (names) =>
    covered(
      onMain
        .filter((e) => names.has(e.name))
        .map((e) => [e.ts, e.ts + (e.dur ?? 0)]),
    ) / 1000;
  const busy =
    covered(
      onMain
        .filter((e) => e.name === "RunTask")
        .map((e) => [e.ts, e.ts + (e.dur ?? 0)]),
    ) / 1000;
  return { elapsed, script: span(SCRIPT), render: span(RENDER), busy };
}

const devhost = await startDevhost();
const browser = await launchBrowser();
try {
  await devhost.setController({
    connected: true,
    buttons: { south: false },
    axes: {},
  });
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.goto(devhost.url);
  await page
    .getByTestId("status-controller")
    .filter({ hasText: "Virtual" })
    .waitFor();
  await page.waitForTimeout(1500);

  const idle = await trace(page, SECONDS, (ms) => page.waitForTimeout(ms));

  let changes = 0;
  const active = await trace(page, SECONDS, async (ms) => {
    const end = Date.now() + ms;
    let pressed = false;
    while (Date.now() < end) {
      pressed = !pressed;
      await devhost.setController({ buttons: { south: pressed } });
      changes += 1;
      await new Promise((resolve) => setTimeout(resolve, POLL_MS * 10));
    }
  });

  const polls = (t) => t.elapsed / POLL_MS;
  const perPoll = (t, key) => t[key] / polls(t);
  const idleRate = (key) => idle[key] / idle.elapsed;
  const perChange = (key) =>
    (active[key] - idleRate(key) * active.elapsed) / changes +
    perPoll(idle, key);
  const ms = (v) => `${v.toFixed(3)} ms`;

  console.log(
    `window ${SECONDS} s per run, ${polls(idle).toFixed(0)} polls; ${changes} button changes`,
  );
  console.log(
    `no change:  script ${ms(perPoll(idle, "script"))}  rendering ${ms(perPoll(idle, "render"))}  ` +
      `script+rendering ${ms(perPoll(idle, "script") + perPoll(idle, "render"))}  main thread busy ${ms(perPoll(idle, "busy"))} per poll`,
  );
  console.log(
    `one change: script ${ms(perChange("script"))}  rendering ${ms(perChange("render"))}  ` +
      `script+rendering ${ms(perChange("script") + perChange("render"))}  main thread busy ${ms(perChange("busy"))} per changed poll`,
  );
  await page.close();
} finally {
  await browser.close();
  await devhost.stop();
}
