// Dictation when the microphone fails: the dev host runs the real speech helper with an audio
// server address that answers nothing. Holding R2, and locking it with a double tap, end in one
// state for the card and the overlay, an error that says what to check on Linux, and the lock
// released.

import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { launchBrowser, screenshot, startDevhost } from "./support.mjs";

const WAIT = { timeout: 30_000 };

let runtime;
let devhost;
let browser;

before(async () => {
  runtime = await mkdtemp(path.join(tmpdir(), "thumbdeck-no-audio-"));
  devhost = await startDevhost({
    env: {
      PULSE_SERVER: `unix:${path.join(runtime, "no-such-server")}`,
      XDG_RUNTIME_DIR: runtime,
    },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await devhost?.stop();
  if (runtime) await rm(runtime, { recursive: true, force: true });
});

const trigger = (value) =>
  devhost.setController({ connected: true, buttons: {}, axes: { right_trigger: value } });

test("a failing microphone ends the capture, says what to check and releases the lock", async () => {
  await trigger(0);
  const page = await browser.context.newPage();
  await page.goto(devhost.url);
  const status = page.getByTestId("voice-status");
  const overlay = page.getByTestId("dictation-overlay");
  const error = page.getByTestId("voice-error");
  await status.filter({ hasText: "Hold R2 to speak" }).waitFor(WAIT);

  // Held: whatever the card says, the overlay says the same until the failure ends both.
  // Both texts are read in the same moment, in the page, as soon as the overlay shows.
  const seen = page.evaluate(
    () =>
      new Promise((resolve) => {
        const look = () => {
          const banner = document.querySelector("[data-testid=dictation-overlay-text]");
          if (!banner) return setTimeout(look, 2);
          const card = document.querySelector("[data-testid=voice-status]");
          resolve({ banner: banner.textContent, card: card.textContent });
        };
        look();
      }),
  );
  await trigger(1);
  const { banner, card } = await seen;
  assert.equal(banner, card);
  await error.filter({ hasText: "PulseAudio or PipeWire is running" }).waitFor(WAIT);
  assert.doesNotMatch(await error.textContent(), /System Settings|Privacy/);
  await overlay.waitFor({ state: "detached", ...WAIT });
  await status.filter({ hasText: "Hold R2 to speak" }).waitFor(WAIT);
  console.log(`screenshot: ${await screenshot(page, "dictation-microphone-failed")}`);
  await trigger(0);

  // Locked with a double tap: the failure releases the lock as well.
  await page.waitForTimeout(400);
  await trigger(1);
  await page.waitForTimeout(60);
  await trigger(0);
  await page.waitForTimeout(120);
  await trigger(1);
  await page.waitForTimeout(60);
  await trigger(0);
  await overlay.waitFor({ state: "detached", ...WAIT });
  await status.filter({ hasText: "Hold R2 to speak" }).waitFor(WAIT);
  assert.equal(await page.getByText("Dictation locked").count(), 0);
  await page.close();
});
