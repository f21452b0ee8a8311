// The whole dictation promise on real parts: the dev host with its virtual controller, a private
// Xvfb with a focused listener window (xterm running cat into a file), the real speech helper
// recording from a PulseAudio virtual microphone that plays a pocketsphinx-testdata recording,
// the page in chromium, and a fake text-enhancement provider on loopback (a real HTTP server the
// dev host points the page at). Holding R2 through the recording types recognised words into the
// listener; a double tap locks and the overlay says so; every provider answer, failure and hang
// still types the words. Every wait is for a state (of the page, the listener, the provider),
// never for a span of time, except the double-tap window between two attempts of a double tap.

import assert from "node:assert/strict";
import { after, afterEach, before, test } from "node:test";

import { startDictationRig, waitFor } from "./dictationRig.mjs";
import { startFakeProvider } from "./fakeProvider.mjs";
import {
  configureEnhancement,
  launchBrowser,
  screenshot,
  startDevhost,
  startKeyring,
  stopAll,
} from "./support.mjs";

// Upper bounds for a busy machine; nothing here is a timed assertion.
const WAIT = { timeout: 30_000 };
// The page's time limit for one provider request, shortened for the hang case.
const AI_TIMEOUT_MS = 2_500;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let rig;
let keyring;
let provider;
let devhost;
let browser;

before(async () => {
  rig = await startDictationRig();
  keyring = await startKeyring();
  provider = await startFakeProvider();
  devhost = await startDevhost({
    env: { ...rig.env, DBUS_SESSION_BUS_ADDRESS: keyring.address },
    args: ["--ai-provider-origin", provider.origin, "--ai-timeout-ms", String(AI_TIMEOUT_MS)],
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stopAll(devhost, keyring, provider, rig);
});

// Every page is closed after its test, passed or failed: a page left open would go on
// watching R2 and dictating beside the next test's page.
const openPages = [];
afterEach(async () => {
  await Promise.all(openPages.splice(0).map((page) => page.close()));
});

const typed = () => rig.typed();

const trigger = (value) =>
  devhost.setController({ connected: true, buttons: {}, axes: { right_trigger: value } });

/** A page that records every text it hands to `type_text`. */
async function openPage() {
  const page = await browser.context.newPage();
  openPages.push(page);
  const handed = [];
  page.on("request", (request) => {
    if (!request.url().endsWith("/invoke")) return;
    const body = JSON.parse(request.postData() ?? "{}");
    if (body.cmd === "type_text") handed.push(body.args.text);
  });
  await page.goto(devhost.url);
  await page.getByTestId("voice-card").waitFor(WAIT);
  return { page, handed };
}

/** Waits until the page's drawing shows R2 pressed (or released): the page has seen it. */
const r2Seen = (page, pressed) =>
  page
    .locator('#R2-trigger[data-lit="true"]')
    .waitFor({ state: pressed ? "attached" : "detached", ...WAIT });

/**
 * Holds R2 through one playing of the recording and releases once the page shows words heard;
 * resolves with the text the page then hands to `type_text`, once the listener holds it.
 */
async function dictate(page, handed, { afterRelease = async () => {} } = {}) {
  const handedBefore = handed.length;
  const typedBefore = typed().length;
  const pressed = performance.now();
  await trigger(1);
  await page.getByTestId("dictation-overlay-text").getByText("Listening...").waitFor(WAIT);
  const listening = performance.now() - pressed;
  await rig.play();
  await page.getByTestId("voice-transcript").waitFor(WAIT);
  const released = performance.now();
  await trigger(0);
  const explain = async (error) => {
    const card = await page.getByTestId("voice-card").textContent();
    throw new Error(`${error.message}; voice card: ${card}; dev host: ${devhost.stderr()}`);
  };
  await afterRelease().catch(explain);
  await waitFor(() => handed.length > handedBefore, "the page to type the words").catch(explain);
  const text = handed[handedBefore];
  await waitFor(() => typed().length >= typedBefore + text.length, "the listener to get it");
  const typedAfter = performance.now() - released;
  assert.equal(typed().slice(typedBefore), text, "the listener got exactly what was handed on");
  return { text, listening, typedAfter };
}

/** Two taps, each released once the page has seen the press and pressed once it saw the release. */
async function doubleTap(page) {
  for (let tap = 0; tap < 2; tap++) {
    await trigger(1);
    await r2Seen(page, true);
    await trigger(0);
    await r2Seen(page, false);
  }
}

// A double tap is timing by nature (presses of at most 220 ms, 320 ms apart, as the page sees
// them). On a loaded machine a tap can last longer than that; an attempt that did not take is
// repeated once the gesture is idle again and its double-tap window has passed.
async function doubleTapUntil(page, done, idle) {
  for (let attempt = 0; attempt < 4; attempt++) {
    await doubleTap(page);
    const end = Date.now() + 3000;
    while (Date.now() < end) {
      if (await done()) return;
      await sleep(50);
    }
    await waitFor(idle, "the gesture to settle");
    await sleep(400);
  }
  assert.fail("the double tap never took");
}

test("holding R2 through a recording types the recognised words; a double tap locks", async () => {
  const { page, handed } = await openPage();
  await trigger(0);
  await page.getByTestId("voice-status").getByText("Hold R2 to speak").waitFor(WAIT);

  const { text, listening, typedAfter } = await dictate(page, handed);
  console.log(
    `# press -> listening ${listening.toFixed(0)} ms; release -> typed ${typedAfter.toFixed(0)} ms; typed: ${JSON.stringify(text)}`,
  );
  assert.match(text, /[a-z]/);

  // Double tap: two short presses within the window lock recording on, and the same again
  // stops and unlocks.
  const overlay = page.getByTestId("dictation-overlay");
  const overlayText = page.getByTestId("dictation-overlay-text");
  const locked = async () =>
    (await overlayText.textContent().catch(() => "")) === "Dictation locked, double-tap R2 to stop";
  await doubleTapUntil(page, locked, async () => (await overlay.count()) === 0);
  await page
    .getByTestId("voice-status")
    .getByText("Dictation locked. Double-tap R2 to stop")
    .waitFor(WAIT);
  await screenshot(page, "dictation-locked");
  await doubleTapUntil(page, async () => (await overlay.count()) === 0, locked);
});

test("usage counters: each dictation gesture and each lock are counted", async () => {
  // What the first test did: a hold, and a double tap that locked (one more gesture, one lock)
  // before the double tap that unlocked; an attempt that did not take adds gestures.
  const rid = (await devhost.invoke("plugin:store|load", { path: "thumbdeck-settings.json" }))
    .value;
  const counters = await devhost.invoke("plugin:store|get", {
    rid,
    key: "localTelemetryAggregates",
  });
  const events = counters.value[0].events;
  assert.ok(events.dictation_used >= 1, JSON.stringify(events));
  assert.ok(events.dictation_hold >= 2, JSON.stringify(events));
  assert.ok(events.dictation_lock >= 1, JSON.stringify(events));
});

const KEY = "AIzaSyC-e2e_provider_0123456789abcdefgh";
const answer = (text) => JSON.stringify({ candidates: [{ content: { parts: [{ text }] } }] });
const cases = [
  { name: "200 with candidates", reply: { status: 200, body: answer('"Tidy words."') } },
  {
    name: "200 without candidates",
    reply: { status: 200, body: "{}" },
    shown: "No response from AI",
  },
  {
    name: "400 with a JSON error",
    reply: { status: 400, body: JSON.stringify({ error: { message: "API key not valid." } }) },
    shown: "API key not valid.",
  },
  {
    name: "500 with plain text",
    reply: { status: 500, body: "oops", contentType: "text/plain" },
    shown: "API error: 500",
  },
  { name: "a hang past the time limit", reply: "hang", shown: "Request timed out" },
];

/** The dictated words inside the prompt the page sent. */
function dictatedIn(request) {
  const prompt = JSON.parse(request.body).contents[0].parts[0].text;
  return /\nDictated text to enhance:\n"([\s\S]*)"$/.exec(prompt)?.[1];
}

test("enhancement through a loopback provider: answers, failures and a hang, the key only in a header", async () => {
  // A key checked earlier: only a successful check shows "connected".
  await configureEnhancement(devhost, KEY);

  const { page, handed } = await openPage();
  await page.getByTestId("ai-card").getByText("Gemini connected").waitFor(WAIT);
  await trigger(0);
  const card = page.getByTestId("voice-card");

  for (const { name, reply, shown } of cases) {
    provider.answer(reply);
    const asked = provider.requests.length;
    const { text } = await dictate(page, handed, {
      afterRelease: () => provider.waitForRequests(asked + 1),
    });
    const raw = dictatedIn(provider.requests[asked]);
    assert.match(raw ?? "", /[a-z]/, `${name}: the prompt carries the dictated words`);
    if (shown) {
      assert.equal(text, raw, `${name}: the dictated words are typed`);
      await card.getByTestId("voice-error").getByText(shown).waitFor(WAIT);
    } else {
      assert.equal(text, "Tidy words.", name);
      await card.getByTestId("voice-enhanced").getByText("Tidy words.").waitFor(WAIT);
      assert.equal(await card.getByTestId("voice-error").count(), 0, name);
    }
    console.log(`# ${name}: typed ${JSON.stringify(text)}`);
  }

  assert.equal(provider.requests.length, cases.length);
  for (const request of provider.requests) {
    assert.equal(request.method, "POST");
    assert.equal(request.headers["x-goog-api-key"], KEY);
    assert.equal(request.url, "/v1beta/models/gemini-3.5-flash-lite:generateContent");
    assert.ok(!request.url.includes(KEY.slice(4)), "the key travelled in an address");
  }
});
