// Dictation latency on real parts: the dev host with its virtual controller, the real speech
// helper recording a PulseAudio virtual microphone that plays a pocketsphinx-testdata recording,
// a focused listener window on a private Xvfb, and the page in headless chromium; no text
// enhancement (no key is stored). After one warm-up dictation (which starts the helper and loads
// its model), each run measures:
//   press -> listening   R2 pressed on the virtual controller until the page's overlay shows
//                        "Listening..." (the helper's "listening" status reached the page)
//   release -> type_text R2 released until the page asks the backend to type the final words
//                        (the helper's final result has reached the page)
//   release -> typed     R2 released until the listener holds every character the page typed
// and, between the two, plays the recording and waits until the page shows words heard.
// Times are wall-clock milliseconds, stamped in the page for the overlay and by polling the
// listener's file every 2 ms. Prints the median and the 90th percentile; asserts nothing.
//
//   node bench/ui/dictation_latency.mjs [runs]   (default 10; THUMBDECK_DEVHOST_BIN as for the
//                                                 browser tests; needs Xvfb, xterm, PulseAudio)

import {
  startDictationRig,
  waitFor,
} from "../../ui/tests/browser/dictationRig.mjs";
import {
  launchBrowser,
  startDevhost,
} from "../../ui/tests/browser/support.mjs";

const RUNS = Number(process.argv[2] ?? 10);
const WAIT = { timeout: 60_000 };
const now = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  const rank = Math.min(
    sorted.length - 1,
    Math.ceil((p / 100) * sorted.length) - 1,
  );
  return sorted[Math.max(0, rank)];
}

function report(name, values) {
  const median = percentile(values, 50);
  const p90 = percentile(values, 90);
  console.log(
    `${name.padEnd(22)} median ${median.toFixed(0).padStart(5)} ms   p90 ${p90.toFixed(0).padStart(5)} ms   (${values.map((v) => v.toFixed(0)).join(", ")})`,
  );
}

const rig = await startDictationRig();
let devhost;
let browser;
try {
  devhost = await startDevhost({ env: rig.env });
  browser = await launchBrowser();
  const page = await browser.context.newPage();
  const handed = [];
  const handedAt = [];
  page.on("request", (request) => {
    if (!request.url().endsWith("/invoke")) return;
    const body = JSON.parse(request.postData() ?? "{}");
    if (body.cmd === "type_text") {
      handed.push(body.args.text);
      handedAt.push(now());
    }
  });
  // Stamps the moment the overlay first reads "Listening..." after each arming.
  await page.addInitScript(() => {
    window.__listeningAt = null;
    new MutationObserver(() => {
      if (window.__listeningAt !== null) return;
      const line = document.querySelector(
        '[data-testid="dictation-overlay-text"]',
      );
      if (line?.textContent === "Listening...") {
        window.__listeningAt = performance.timeOrigin + performance.now();
      }
    }).observe(document, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });
  await page.goto(devhost.url);
  await page.getByTestId("voice-card").waitFor(WAIT);
  const trigger = (value) =>
    devhost.setController({
      connected: true,
      buttons: {},
      axes: { right_trigger: value },
    });
  await trigger(0);
  await page
    .getByTestId("voice-status")
    .getByText("Hold R2 to speak")
    .waitFor(WAIT);

  async function dictateOnce() {
    await page.evaluate(() => (window.__listeningAt = null));
    const handedBefore = handed.length;
    const typedBefore = rig.typed().length;
    const pressed = now();
    await trigger(1);
    const listeningAt = await (
      await page.waitForFunction(() => window.__listeningAt, null, WAIT)
    ).jsonValue();
    await rig.play();
    await page.getByTestId("voice-transcript").waitFor(WAIT);
    const released = now();
    await trigger(0);
    await waitFor(
      () => handed.length > handedBefore,
      "the page to type the words",
      60_000,
    );
    const length = typedBefore + handed[handedBefore].length;
    while (rig.typed().length < length) await sleep(2);
    const typedAt = now();
    // The next run starts from a clean card: the overlay gone and the transcript cleared.
    await page
      .getByTestId("dictation-overlay")
      .waitFor({ state: "detached", ...WAIT });
    await page
      .getByTestId("voice-transcript")
      .waitFor({ state: "detached", ...WAIT });
    return {
      listening: listeningAt - pressed,
      handed: handedAt[handedBefore] - released,
      typed: typedAt - released,
      text: handed.at(-1),
    };
  }

  const warm = await dictateOnce();
  console.log(
    `warm-up (starts the helper): press -> listening ${warm.listening.toFixed(0)} ms`,
  );
  const listening = [];
  const handedOn = [];
  const typed = [];
  for (let run = 0; run < RUNS; run++) {
    const result = await dictateOnce();
    listening.push(result.listening);
    handedOn.push(result.handed);
    typed.push(result.typed);
  }
  console.log(`${RUNS} runs; typed: ${JSON.stringify(warm.text)}`);
  report("press -> listening", listening);
  report("release -> type_text", handedOn);
  report("release -> typed", typed);
} finally {
  await browser?.close();
  await devhost?.stop();
  await rig.stop();
}
