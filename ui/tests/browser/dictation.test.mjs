// Dictation and AI enhancement in the built page, served by the dev host whose credential store
// is a real Secret Service (gnome-keyring in a private D-Bus session started here): the stored
// key configures enhancement, and it shows up nowhere but the keyring — not in the page's
// storage, the settings file or the dev host's output. The dev host points the page at a fake
// provider on loopback (--ai-provider-origin): key validation goes there with the key in a
// header, and the page's security policy lets it reach that origin and no other.

import assert from "node:assert/strict";
import { readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";

import { startFakeProvider } from "./fakeProvider.mjs";
import {
  configureEnhancement,
  launchBrowser,
  screenshot,
  startDevhost,
  startKeyring,
  stopAll,
} from "./support.mjs";

const WAIT = { timeout: 10_000 };
const KEY = "AIzaSyB-browser_test_0123456789abcdefgk";
// A key in the provider's format (39 characters), so validation goes on to ask the provider.
const VALID_KEY = "AIzaSyB-browser_test_0123456789abcdefgh";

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
let provider;
let devhost;
let browser;

before(async () => {
  keyring = await startKeyring();
  process.env.DBUS_SESSION_BUS_ADDRESS = keyring.address;
  provider = await startFakeProvider();
  devhost = await startDevhost({ args: ["--ai-provider-origin", provider.origin] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stopAll(devhost, provider, keyring);
});

test("a key in the keyring configures enhancement and stays out of every other place", async () => {
  assert.deepEqual(await configureEnhancement(devhost, KEY), { ok: true, value: null });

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

test("key validation reaches the loopback provider with the key in a header, and no other origin", async () => {
  const page = await browser.context.newPage();
  const urls = [];
  page.on("request", (request) => urls.push(request.url()));
  const response = await page.goto(devhost.url);
  const policy = (await response.allHeaders())["content-security-policy"];
  assert.match(policy, new RegExp(`(^|; )connect-src 'self' ${provider.origin}(;|$)`));
  assert.ok(!policy.includes("googleapis"), policy);

  await page.getByRole("button", { name: "Settings" }).click();
  const section = page.getByRole("region", { name: "AI Dictation Enhancement" });
  await section.waitFor(WAIT);
  await section.locator("#ai-api-key").fill(VALID_KEY);
  const validate = section.locator(".ai-validate-row button");

  provider.answer({
    status: 400,
    body: JSON.stringify({ error: { message: "API key not valid. Please pass a valid API key." } }),
  });
  await validate.click();
  await section.getByRole("alert").getByText("API key not valid.", { exact: false }).waitFor(WAIT);
  provider.answer({ status: 200, body: JSON.stringify({ models: [] }) });
  await validate.click();
  await section.getByRole("alert").waitFor({ state: "detached", ...WAIT });
  await section.getByText("Ready to enhance").waitFor(WAIT);

  assert.equal(provider.requests.length, 2);
  for (const request of provider.requests) {
    assert.deepEqual([request.method, request.url], ["GET", "/v1beta/models"]);
    assert.equal(request.headers["x-goog-api-key"], VALID_KEY);
  }
  assert.ok(
    urls.every((url) => !url.includes(VALID_KEY.slice(4))),
    "an address carries the key",
  );

  // Another loopback server is out of the policy's reach: the page's request never arrives.
  const other = await startFakeProvider();
  try {
    const outcome = await page.evaluate(
      (url) =>
        fetch(url).then(
          () => "reached",
          () => "refused",
        ),
      `${other.origin}/v1beta/models`,
    );
    assert.equal(outcome, "refused");
    assert.equal(other.requests.length, 0);
  } finally {
    await other.stop();
  }
  await section.getByRole("button", { name: "Clear API key" }).click();
  await page.close();
  assert.deepEqual(await devhost.invoke("get_ai_api_key"), { ok: true, value: null });
});

test("the key's states: only a successful check shows Validated and connected", async () => {
  const page = await browser.context.newPage();
  await page.goto(devhost.url);
  const card = page.getByTestId("ai-card");
  await card.getByText("Not configured").waitFor(WAIT);
  // "Configure AI" opens the settings at the AI section, its key field focused.
  await card.getByRole("button", { name: "Configure AI" }).click();
  const section = page.getByRole("region", { name: "AI Dictation Enhancement" });
  const field = section.locator("#ai-api-key");
  await page.waitForFunction(() => document.activeElement?.id === "ai-api-key", null, WAIT);
  assert.ok(await section.isVisible());
  const validate = section.locator(".ai-validate-row button");
  const noSuccess = async (label) => {
    assert.equal(await section.getByText("Ready to enhance").count(), 0, label);
    assert.equal((await validate.textContent()).trim(), "Validate API Key", label);
    assert.equal(await card.getByText("Gemini connected").count(), 0, label);
  };

  // Not a key: no success anywhere, before or after the check.
  await field.fill("not-a-key");
  await card.getByText("API key has the wrong format").waitFor(WAIT);
  assert.equal(await card.getByText("ON", { exact: true }).count(), 0);
  await noSuccess("malformed");
  await validate.click();
  await section.getByRole("alert").getByText("Invalid API key format").waitFor(WAIT);
  await noSuccess("malformed, checked");

  // A key in the format: saved and used, but not "connected" until the provider accepts it.
  await field.fill(VALID_KEY);
  await card.getByText("API key not checked yet").waitFor(WAIT);
  await noSuccess("unchecked");
  provider.answer({
    status: 400,
    body: JSON.stringify({ error: { message: "API key not valid." } }),
  });
  await validate.click();
  await section.getByRole("alert").getByText("API key not valid.").waitFor(WAIT);
  await card.getByText("Gemini refused the API key").waitFor(WAIT);
  await noSuccess("refused");

  provider.answer({ status: 200, body: JSON.stringify({ models: [] }) });
  await validate.click();
  await section.getByText("Ready to enhance").waitFor(WAIT);
  // The button leaves "Validating..." in the render after the accepted key's.
  await page.waitForFunction(
    () => document.querySelector(".ai-validate-row button")?.textContent?.trim() === "Validated",
    null,
    WAIT,
  );
  await card.getByText("Gemini connected").waitFor(WAIT);
  console.log(`screenshot: ${await screenshot(page, "ai-key-validated")}`);

  await section.getByRole("button", { name: "Clear API key" }).click();
  await card.getByText("Not configured").waitFor(WAIT);
  await page.close();
});

test("the dev host refuses a provider option that is not a plain origin or a time limit", async () => {
  for (const args of [
    ["--ai-provider-origin", "http://127.0.0.1:1; script-src *"],
    ["--ai-provider-origin", "http://127.0.0.1:1/v1"],
    ["--ai-provider-origin", "ftp://127.0.0.1:1"],
    ["--ai-provider-origin", "http://127.0.0.1:70000"],
    ["--ai-timeout-ms", "0"],
    ["--ai-timeout-ms", "2s"],
    ["--ai-provider-origin"],
    ["--window"],
  ]) {
    await assert.rejects(startDevhost({ args }), /exited \(2\)/, args.join(" "));
  }
});
