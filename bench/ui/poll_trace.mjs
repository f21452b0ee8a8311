// Page cost per controller poll, read from Chromium's performance trace: the built page served
// by thumbdeck-devhost with its virtual controller, in headless Debian chromium. Reports the
// renderer main thread's script and rendering time per 16 ms poll, first with the controller
// untouched, then with one button changing on every tenth poll. Times are the thread's CPU
// time, so a busy machine inflates them less than wall time would. Prints numbers; asserts none.
//
//   node bench/ui/poll_trace.mjs [seconds]      (THUMBDECK_DEVHOST_BIN as for the browser tests)
//   BREAKDOWN=1 also prints the costliest trace events of each run.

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
// The dev host's transport: fetch() and its response. The window's native channel has none of
// this, so it is also reported apart.
const FETCH = new Set([
  "ResourceFetcher::requestResource",
  "ResponseBodyLoader::DidFinishLoadingBody",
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

/**
 * Thread (CPU) time of the outermost events among `events` on each thread, in ms. Wall time
 * would count the time the thread waited for a core on a busy machine; nested events (a
 * function call inside a timer) are counted once, through their outermost event.
 */
function threadTime(events) {
  const byThread = new Map();
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (!byThread.has(key)) byThread.set(key, []);
    byThread.get(key).push(e);
  }
  let total = 0;
  for (const list of byThread.values()) {
    list.sort((a, b) => a.ts - b.ts);
    let end = -Infinity;
    for (const e of list) {
      if (e.ts < end) continue;
      end = e.ts + (e.dur ?? 0);
      total += e.tdur ?? e.dur ?? 0;
    }
  }
  return total / 1000;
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
  const span = (names) => threadTime(onMain.filter((e) => names.has(e.name)));
  const busy = threadTime(onMain.filter((e) => e.name === "RunTask"));
  if (process.env.BREAKDOWN) {
    const names = new Map();
    for (const e of onMain)
      names.set(e.name, (names.get(e.name) ?? 0) + (e.tdur ?? 0) / 1000);
    console.log(
      [...names]
        .sort((a, b) => b[1] - a[1])
        .slice(0, 12)
        .map(([n, t]) => `${n} ${t.toFixed(1)}`)
        .join("; "),
    );
  }
  return {
    elapsed,
    script: span(SCRIPT),
    fetch: span(FETCH),
    render: span(RENDER),
    busy,
  };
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

  async function withChanges() {
    let changes = 0;
    const result = await trace(page, SECONDS, async (ms) => {
      const end = Date.now() + ms;
      let pressed = false;
      while (Date.now() < end) {
        pressed = !pressed;
        await devhost.setController({ buttons: { south: pressed } });
        changes += 1;
        await new Promise((resolve) => setTimeout(resolve, POLL_MS * 10));
      }
    });
    return { ...result, changes };
  }
  const active = await withChanges();
  // The same with the system asking for reduced motion: the 0.2 s fades become instant, which
  // shows how much of a change's cost is the fade's frames.
  await page.emulateMedia({ reducedMotion: "reduce" });
  const instant = await withChanges();

  const polls = (t) => t.elapsed / POLL_MS;
  const perPoll = (t, key) => t[key] / polls(t);
  const idleRate = (key) => idle[key] / idle.elapsed;
  const perChange = (run, key) =>
    (run[key] - idleRate(key) * run.elapsed) / run.changes + perPoll(idle, key);
  const ms = (v) => `${v.toFixed(3)} ms`;
  const line = (label, value, unit) =>
    console.log(
      `${label} script ${ms(value("script"))} (of which fetch ${ms(value("fetch"))})  ` +
        `rendering ${ms(value("render"))}  ` +
        `script+rendering ${ms(value("script") + value("render"))}  ` +
        `main thread busy ${ms(value("busy"))} ${unit}`,
    );

  console.log(
    `window ${SECONDS} s per run, ${polls(idle).toFixed(0)} polls; ` +
      `${active.changes} and ${instant.changes} button changes`,
  );
  line("no change:                 ", (key) => perPoll(idle, key), "per poll");
  line(
    "one change:                ",
    (key) => perChange(active, key),
    "per changed poll",
  );
  line(
    "one change, reduced motion:",
    (key) => perChange(instant, key),
    "per changed poll",
  );
  await page.close();
} finally {
  await browser.close();
  await devhost.stop();
}
