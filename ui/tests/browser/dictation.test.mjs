// Dictation and AI enhancement in the built page, served by the dev host whose credential store
// is a real Secret Service (gnome-keyring in a private D-Bus session started here): the stored
// key configures enhancement, and it shows up nowhere but the keyring — not in the page's
// storage, the settings file or the dev host's output.

import assert from "node:assert/strict";
import { readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";

import { launchBrowser, screenshot, startDevhost, startKeyring } from "./support.mjs";

const WAIT = { timeout: 10_000 };
const KEY = "AIzaSyB-browser_test_0123456789abcdefg";

async function filesHolding(root, needle) {
  const hits = [];
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    if ((await readFile(file)).includes(needle)) hits.push(file);
  }
  return hits;
}

let keyring;
let devhost;
let browser;

before(async () => {
  keyring = await startKeyring();
  process.env.DBUS_SESSION_BUS_ADDRESS = keyring.address;
  devhost = await startDevhost();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await devhost?.stop();
  await keyring?.stop();
});

test("a key in the keyring configures enhancement and stays out of every other place", async () => {
  assert.deepEqual(await devhost.invoke("set_ai_api_key", { key: KEY }), { ok: true, value: null });
  const rid = (await devhost.invoke("plugin:store|load", { path: "thumbdeck-settings.json" }))
    .value;
  await devhost.invoke("plugin:store|set", { rid, key: "aiSettings", value: { enabled: true } });
  await devhost.invoke("plugin:store|save", { rid });

  const page = await browser.context.newPage();
  const urls = [];
  page.on("request", (request) => urls.push(request.url()));
  await page.goto(devhost.url);
  const card = page.getByTestId("ai-card");
  await card.getByText("Gemini connected").waitFor(WAIT);
  await card.getByText("Model: Gemini 3.5 Flash-Lite").waitFor(WAIT);
  await page.getByTestId("voice-card").waitFor(WAIT);
  await screenshot(page, "dictation-ai-configured");

  const pageStorage = await page.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.ok(!pageStorage.includes(KEY.slice(4)), "page storage holds the key");
  assert.deepEqual(await filesHolding(devhost.home, KEY.slice(4)), []);
  assert.ok(!devhost.stderr().includes(KEY.slice(4)), "the dev host logged the key");
  assert.ok(
    urls.every((url) => !url.includes(KEY.slice(4))),
    "an address carries the key",
  );
  await page.close();

  assert.deepEqual(await devhost.invoke("delete_ai_api_key"), { ok: true, value: null });
  assert.deepEqual(await devhost.invoke("get_ai_api_key"), { ok: true, value: null });
});
