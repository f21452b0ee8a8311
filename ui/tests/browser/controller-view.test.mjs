// The built page, served by the dev host, in a real browser: document frame, the bridge's HTTP
// transport and the live controller view following the virtual controller.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchBrowser, screenshot, startDevhost } from "./support.mjs";

const VIRTUAL_NAME = "Thumbdeck Virtual Controller";
const WAIT = { timeout: 10_000 };

let devhost;
let browser;

before(async () => {
  devhost = await startDevhost();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await devhost?.stop();
});

async function openPage() {
  const page = await browser.context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  await page.goto(devhost.url);
  return { page, problems };
}

test("the document is dark from the first paint and carries its favicon", async () => {
  const { page, problems } = await openPage();
  assert.equal(await page.title(), "Thumbdeck");
  const root = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    dark: document.documentElement.classList.contains("dark"),
    background: document.documentElement.style.backgroundColor,
    icon: document.querySelector('link[rel="icon"]')?.getAttribute("href"),
  }));
  assert.deepEqual(root, {
    lang: "en",
    dark: true,
    background: "rgb(10, 10, 15)",
    icon: "/favicon.svg",
  });
  const icon = await fetch(new URL(root.icon, devhost.origin));
  assert.equal(icon.status, 200);
  assert.match(icon.headers.get("content-type") ?? "", /image\/svg\+xml/);
  await page.getByTestId("platform").filter({ hasText: "linux" }).waitFor(WAIT);
  assert.deepEqual(problems, []);
  await page.close();
});

test("the view follows the virtual controller", async () => {
  await devhost.setController({ connected: false });
  const { page, problems } = await openPage();
  const name = page.getByTestId("controller-name");
  await page.getByTestId("controller-name").filter({ hasText: "No controller" }).waitFor(WAIT);

  await devhost.setController({ connected: true });
  await name.filter({ hasText: VIRTUAL_NAME }).waitFor(WAIT);
  assert.equal(await page.getByTestId("connection").textContent(), "Connected");

  await devhost.setController({ buttons: { south: true }, axes: { left_x: 0.5 } });
  const south = page.locator('[data-testid="pressed-buttons"] [data-button="south"]');
  await south.waitFor(WAIT);
  await page
    .getByTestId("axes")
    .filter({ hasText: /left_x\s*0\.5/ })
    .waitFor(WAIT);
  console.log(`screenshot: ${await screenshot(page, "controller-view-south-pressed")}`);

  await devhost.setController({ buttons: { south: false } });
  await south.waitFor({ state: "detached", ...WAIT });
  assert.deepEqual(problems, []);
  await page.close();
});
