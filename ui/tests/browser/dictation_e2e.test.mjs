// The whole dictation promise on real parts: the dev host with its virtual controller, a private
// Xvfb with a focused listener window (xterm running cat into a file), the real speech helper
// recording from a PulseAudio virtual microphone that plays a pocketsphinx-testdata recording,
// and the page in chromium. Holding R2 through the recording types recognised words into the
// listener; a double tap locks and the overlay says so. Prints the press → "Listening..." and
// release → typed latencies (measured, never asserted).

import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { launchBrowser, screenshot, startDevhost, startKeyring } from "./support.mjs";

const WAV =
  "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";
const WAIT = { timeout: 15_000 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const children = [];

function start(cmd, args, env) {
  const child = spawn(cmd, args, { env, stdio: "ignore" });
  children.push(child);
  return child;
}

async function waitFor(check, what, ms = 20_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

let dir;
let devhost;
let browser;
let output;
let pulseEnv;
let keyring;

before(async () => {
  dir = await mkdtemp(path.join(tmpdir(), "thumbdeck-e2e-"));
  const display = `:${100 + (process.pid % 400)}`;
  const xenv = { ...process.env, DISPLAY: display };
  start("Xvfb", [display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"], process.env);
  await waitFor(() => spawnSync("xdpyinfo", [], { env: xenv }).status === 0, "Xvfb");
  start("matchbox-window-manager", ["-use_titlebar", "no"], xenv);

  output = path.join(dir, "typed.txt");
  start(
    "xterm",
    ["-title", "listener", "-e", "sh", "-c", `stty -icanon -echo; cat > '${output}'`],
    xenv,
  );
  await waitFor(
    () => spawnSync("xdotool", ["search", "--name", "listener"], { env: xenv }).status === 0,
    "the listener window",
  );
  await waitFor(() => existsSync(output), "the listener's file");

  const socket = path.join(dir, "native");
  pulseEnv = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_SERVER: `unix:${socket}` };
  delete pulseEnv.DISPLAY;
  start(
    "pulseaudio",
    [
      "-n",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--disable-shm=yes",
      "--use-pid-file=no",
      "-L",
      `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      "-L",
      "module-null-sink sink_name=virtmic rate=16000 channels=1",
    ],
    pulseEnv,
  );
  await waitFor(() => spawnSync("pactl", ["info"], { env: pulseEnv }).status === 0, "pulseaudio");
  spawnSync("pactl", ["set-default-source", "virtmic.monitor"], { env: pulseEnv });
  start("parec", ["--latency-msec=20", "--device=virtmic.monitor"], pulseEnv);

  keyring = await startKeyring();
  devhost = await startDevhost({
    env: {
      DISPLAY: display,
      PULSE_SERVER: `unix:${socket}`,
      DBUS_SESSION_BUS_ADDRESS: keyring.address,
    },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await devhost?.stop();
  await keyring?.stop();
  for (const child of children.reverse()) child.kill("SIGKILL");
  if (dir) await rm(dir, { recursive: true, force: true });
});

const typed = () => readFileSync(output, "utf8");
async function doubleTap() {
  await trigger(1);
  await sleep(120);
  await trigger(0);
  await sleep(100);
  await trigger(1);
  await sleep(120);
  await trigger(0);
}

async function doubleTapUntil(done) {
  for (let attempt = 0; attempt < 4; attempt++) {
    await doubleTap();
    const end = Date.now() + 3000;
    while (Date.now() < end) {
      if (await done()) return;
      await sleep(100);
    }
  }
  assert.fail("the double tap never took");
}

const trigger = (value) =>
  devhost.setController({ connected: true, buttons: {}, axes: { right_trigger: value } });

test("holding R2 through a recording types the recognised words; a double tap locks", async () => {
  const page = await browser.context.newPage();
  await page.goto(devhost.url);
  await page.getByTestId("voice-card").waitFor(WAIT);
  await trigger(0);
  await page.getByTestId("voice-status").getByText("Hold R2 to speak").waitFor(WAIT);

  const overlayText = page.getByTestId("dictation-overlay-text");
  const pressed = performance.now();
  await trigger(1);
  await overlayText.getByText("Listening...").waitFor(WAIT);
  const listening = performance.now() - pressed;

  spawnSync("paplay", ["--device=virtmic", WAV], { env: pulseEnv });
  await sleep(500);
  const released = performance.now();
  await trigger(0);
  await waitFor(() => typed().trim() !== "", "typed text", 15_000).catch(async (error) => {
    const card = await page.getByTestId("voice-card").textContent();
    throw new Error(`${error.message}; voice card: ${card}; dev host: ${devhost.stderr()}`);
  });
  const typedAfter = performance.now() - released;
  const words = typed().trim();
  console.log(
    `# press -> listening ${listening.toFixed(0)} ms; release -> typed ${typedAfter.toFixed(0)} ms; typed: ${JSON.stringify(words)}`,
  );
  assert.match(words, /[a-z]/);

  // Double tap: two short presses within the window lock recording on, and the same again
  // stops and unlocks. On a loaded machine a poll can miss a short press, so an attempt that
  // did not take is repeated once the window has passed (a lone tap changes nothing lasting).
  const overlay = page.getByTestId("dictation-overlay");
  await doubleTapUntil(
    async () =>
      (await overlayText.textContent().catch(() => "")) ===
      "Dictation locked, double-tap R2 to stop",
  );
  await page
    .getByTestId("voice-status")
    .getByText("Dictation locked. Double-tap R2 to stop")
    .waitFor(WAIT);
  await screenshot(page, "dictation-locked");
  await doubleTapUntil(async () => (await overlay.count()) === 0);
  await page.close();
});

// The provider is answered by the browser itself (the page's requests to its origin are
// fulfilled here), so the page, its security policy and the typing path are all real.
const PROVIDER = "https://generativelanguage.googleapis.com";
const KEY = "AIzaSyC-e2e_provider_0123456789abcdefgh";
const answers = [
  {
    name: "200 with candidates types the answer",
    reply: {
      status: 200,
      body: JSON.stringify({ candidates: [{ content: { parts: [{ text: '"Tidy words."' }] } }] }),
    },
    typed: "Tidy words.",
    shown: null,
  },
  {
    name: "400 with a JSON error types the raw words",
    reply: { status: 400, body: JSON.stringify({ error: { message: "API key not valid." } }) },
    shown: "API key not valid.",
  },
  {
    name: "500 with plain text types the raw words",
    reply: { status: 500, body: "oops" },
    shown: "API error: 500",
  },
  {
    name: "200 without candidates types the raw words",
    reply: { status: 200, body: "{}" },
    shown: "No response from AI",
  },
];

test("enhancement through a provider: answers and failures, the key only in a header", async () => {
  await devhost.invoke("set_ai_api_key", { key: KEY });
  const rid = (await devhost.invoke("plugin:store|load", { path: "thumbdeck-settings.json" }))
    .value;
  await devhost.invoke("plugin:store|set", { rid, key: "aiSettings", value: { enabled: true } });
  await devhost.invoke("plugin:store|save", { rid });

  const page = await browser.context.newPage();
  const seen = [];
  let reply = answers[0].reply;
  await page.route(`${PROVIDER}/**`, async (route) => {
    const request = route.request();
    seen.push({ url: request.url(), key: (await request.allHeaders())["x-goog-api-key"] });
    await route.fulfill({
      status: reply.status,
      body: reply.body,
      headers: { "access-control-allow-origin": "*" },
    });
  });
  await page.goto(devhost.url);
  await page.getByTestId("ai-card").getByText("Gemini connected").waitFor(WAIT);
  await trigger(0);

  for (const answer of answers) {
    reply = answer.reply;
    const before = typed().length;
    const beforeRequests = seen.length;
    await trigger(1);
    await page.getByTestId("dictation-overlay-text").getByText("Listening...").waitFor(WAIT);
    spawnSync("paplay", ["--device=virtmic", WAV], { env: pulseEnv });
    await sleep(500);
    await trigger(0);
    await waitFor(() => typed().length > before, `typing after "${answer.name}"`, 20_000);
    await sleep(300);
    const got = typed().slice(before).trim();
    assert.equal(seen.length, beforeRequests + 1, answer.name);
    if (answer.shown) {
      assert.match(got, /[a-z]/, answer.name);
      assert.notEqual(got, "Tidy words.", answer.name);
      await page.getByTestId("voice-card").getByText(answer.shown).waitFor(WAIT);
    } else {
      assert.equal(got, answer.typed, answer.name);
    }
  }
  for (const request of seen) {
    assert.equal(request.key, KEY);
    assert.ok(!request.url.includes(KEY.slice(4)), "the key travelled in an address");
    assert.match(request.url, /\/v1beta\/models\/gemini-3\.5-flash-lite:generateContent$/);
  }
  await page.close();
});
