// The built page, served by the dev host, in a real browser with the dev host's virtual
// controller: highlighting, the command layer, the profile menu (also driven by the D-pad and
// ✕), the terminal shell rules with their inline reason and its way to a fix, the mapping
// toggle and the paused view, and the layout at 1200x800, 1024x700 and 800x500: chips apart,
// readable and clear of the Help button, the sidebar's last row reachable.

import assert from "node:assert/strict";
import { after, afterEach, before, test } from "node:test";

import { launchBrowser, screenshot, startDevhost } from "./support.mjs";

const VIRTUAL_NAME = "Thumbdeck Virtual Controller";
const WAIT = { timeout: 10_000 };
const SIZES = [
  { width: 1200, height: 800 },
  // A middle width, where a chip with a second line and a badge once grew into its neighbour.
  { width: 1024, height: 700 },
  { width: 800, height: 500 },
];
const RELEASED = {
  buttons: { south: false, start: false, select: false, left_shoulder: false },
  axes: { left_trigger: 0, right_trigger: 0, left_x: 0, left_y: 0, right_x: 0, right_y: 0 },
};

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

// Each page holds an event stream on the dev host: close them all, also after a failure.
const openPages = [];
afterEach(async () => {
  await Promise.all(openPages.splice(0).map((page) => page.close()));
});

async function openPage(viewport = SIZES[0]) {
  const page = await browser.context.newPage();
  openPages.push(page);
  await page.setViewportSize(viewport);
  const problems = [];
  const foreign = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (url.origin !== devhost.origin && url.protocol !== "data:") foreign.push(request.url());
  });
  await page.goto(devhost.url);
  await page.getByTestId("version").waitFor(WAIT);
  return { page, problems, foreign };
}

const chip = (page, id) => page.getByTestId(`legend-${id}`);

async function waitForAttribute(locator, name, value) {
  await locator.and(locator.page().locator(`[${name}="${value}"]`)).waitFor(WAIT);
}

async function chooseProfile(page, label) {
  const menu = page.getByRole("menu");
  await page.getByTestId("profile-switcher").click();
  try {
    await page.getByRole("menuitem", { name: new RegExp(`^${label}`) }).click(WAIT);
  } catch (error) {
    console.log(`screenshot: ${await screenshot(page, `failed-choose-${label}`)}`);
    throw error;
  }
  await menu.waitFor({ state: "detached", ...WAIT });
}

test("the document is dark, bundles its font and shows the version", async () => {
  await devhost.setController({ connected: false });
  const { page, problems, foreign } = await openPage();
  assert.equal(await page.title(), "Thumbdeck");
  const root = await page.evaluate(async () => {
    await document.fonts.ready;
    return {
      lang: document.documentElement.lang,
      dark: document.documentElement.classList.contains("dark"),
      background: document.documentElement.style.backgroundColor,
      icon: document.querySelector('link[rel="icon"]')?.getAttribute("href"),
      poppins: document.fonts.check('600 14px "Poppins"'),
      selectable: getComputedStyle(document.body).userSelect,
    };
  });
  assert.deepEqual(root, {
    lang: "en",
    dark: true,
    background: "rgb(10, 10, 15)",
    icon: "/favicon.svg",
    poppins: true,
    selectable: "none",
  });
  assert.equal(await page.getByTestId("version").textContent(), "v0.1.2-beta");
  // Linux: the platform is reported and nothing points at a macOS settings pane.
  await page.getByTestId("platform").filter({ hasText: "linux" }).waitFor({ state: "attached" });
  assert.equal(await page.getByText("Screen Recording permission needed").count(), 0);
  assert.deepEqual(foreign, []);
  assert.deepEqual(problems, []);
});

test("pressing south lights its region and its legend chip", async () => {
  await devhost.setController({ connected: true, ...RELEASED });
  const { page, problems } = await openPage();
  await page.getByTestId("status-controller").filter({ hasText: VIRTUAL_NAME }).waitFor(WAIT);

  await devhost.setController({ buttons: { south: true } });
  await page.locator('#button-south[data-lit="true"]').waitFor(WAIT);
  await page.locator('#button-south-arrow[data-lit="true"]').waitFor(WAIT);
  await waitForAttribute(chip(page, "south"), "data-active", "true");
  assert.equal(await page.locator('[data-lit="true"]').count(), 2);

  await devhost.setController({ buttons: { south: false } });
  await page.locator("#button-south:not([data-lit])").waitFor(WAIT);
  assert.equal(await chip(page, "south").getAttribute("data-active"), null);
  assert.deepEqual(problems, []);
});

test("terminal without a shell marks the shell-dependent entries N/A", async () => {
  await devhost.setController({ connected: true, ...RELEASED });
  const { page, problems } = await openPage();
  const engine = await devhost.invoke("get_engine_state");
  assert.equal(engine.value.terminalVariant, "unknown");

  await chooseProfile(page, "Terminal");
  await page.getByTestId("profile-id").filter({ hasText: "terminal" }).waitFor(WAIT);
  await waitForAttribute(chip(page, "start"), "data-available", "false");
  const start = chip(page, "start");
  assert.match(await start.textContent(), /N\/A/);
  assert.equal(
    await start.locator(".legend-chip").getAttribute("title"),
    "Select a Terminal shell first",
  );
  // The reason is on the chip itself, as a way to the setting that fixes it.
  await page.getByTestId("legend-fix-start").click();
  await page.getByTestId("terminal-variant").waitFor(WAIT);
  await page.keyboard.press("Escape");
  await page.getByTestId("settings-dialog").waitFor({ state: "detached", ...WAIT });
  assert.equal((await devhost.invoke("get_engine_state")).value.activeProfile, "terminal");

  await devhost.setController({ axes: { left_trigger: 1 } });
  await chip(page, "south").filter({ hasText: "Multiline" }).waitFor(WAIT);
  for (const id of ["dpad", "north", "south", "west"]) {
    assert.equal(await chip(page, id).getAttribute("data-available"), "false", id);
    assert.equal(
      await chip(page, id).locator(".legend-chip").getAttribute("title"),
      "Select a Terminal shell first",
      id,
    );
  }
  assert.equal(await chip(page, "east").getAttribute("data-available"), null);
  await devhost.setController(RELEASED);
  assert.deepEqual(problems, []);
});

test("the mapping toggle turns the engine off and on", async () => {
  await devhost.setController({ connected: true, ...RELEASED });
  const { page, problems } = await openPage();
  const toggle = page.getByTestId("mapping-toggle");
  await toggle.filter({ hasText: "Mapping on" }).waitFor(WAIT);
  await toggle.click();
  await toggle.filter({ hasText: "Mapping paused" }).waitFor(WAIT);
  assert.equal((await devhost.invoke("get_engine_state")).value.enabled, false);
  // The view says so, and R2 offers no dictation while nothing can work.
  await page.getByTestId("paused-cover").getByText("Mapping paused").waitFor(WAIT);
  await waitForAttribute(chip(page, "R2"), "data-available", "false");
  assert.match(await chip(page, "R2").textContent(), /Mapping is paused/);
  await page
    .getByTestId("voice-status")
    .filter({ hasText: "Mapping paused: resume mapping to dictate" })
    .waitFor(WAIT);
  await page.getByRole("button", { name: "Resume mapping" }).click();
  await page.getByTestId("paused-cover").waitFor({ state: "detached", ...WAIT });
  assert.equal((await devhost.invoke("get_engine_state")).value.enabled, true);
  await toggle.click();
  await toggle.filter({ hasText: "Mapping paused" }).waitFor(WAIT);
  assert.equal(
    await toggle.getAttribute("title"),
    "Mapping is paused. Click to resume controller input.",
  );
  await toggle.click();
  await toggle.filter({ hasText: "Mapping on" }).waitFor(WAIT);
  assert.equal((await devhost.invoke("get_engine_state")).value.enabled, true);
  assert.deepEqual(problems, []);
});

/**
 * Asserts that no two legend chips overlap, none covers the drawing, and every chip lies inside
 * the main pane (at the minimum size a chip may reach a few pixels into the pane's padding).
 */
async function assertLegendFits(page, label) {
  const boxes = await page.evaluate(() => {
    const pane = document.querySelector(".main-pane");
    const bounds = pane.getBoundingClientRect();
    const area = {
      left: bounds.left,
      top: bounds.top - pane.scrollTop,
      right: bounds.left + pane.clientWidth,
      bottom: bounds.top - pane.scrollTop + pane.scrollHeight,
    };
    const chips = [...document.querySelectorAll(".legend-chip")].map((element) => {
      const r = element.getBoundingClientRect();
      return {
        id: element.parentElement.dataset.testid,
        l: r.left,
        t: r.top,
        r: r.right,
        b: r.bottom,
      };
    });
    const drawing = document.querySelector(".controller-drawing").getBoundingClientRect();
    const box = document.querySelector(".drawing-box").getBoundingClientRect();
    const placed = Math.abs(drawing.top - box.top) < 1 && Math.abs(drawing.left - box.left) < 1;
    return {
      area: { l: area.left, t: area.top, r: area.right, b: area.bottom },
      chips,
      drawing,
      placed,
    };
  });
  const { area, chips, drawing, placed } = boxes;
  assert.ok(placed, `${label}: the drawing is not in its box`);
  for (const c of chips) {
    assert.ok(
      c.l >= area.l - 0.5 && c.r <= area.r + 0.5 && c.t >= area.t - 0.5 && c.b <= area.b + 0.5,
      `${label}: ${c.id} leaves the pane`,
    );
    assert.ok(
      c.r <= drawing.left + 0.5 || c.l >= drawing.right - 0.5,
      `${label}: ${c.id} covers the drawing`,
    );
  }
  for (let i = 0; i < chips.length; i += 1) {
    for (let j = i + 1; j < chips.length; j += 1) {
      const a = chips[i];
      const b = chips[j];
      const apart = a.r <= b.l || b.r <= a.l || a.b <= b.t || b.b <= a.t;
      assert.ok(apart, `${label}: ${a.id} overlaps ${b.id}`);
    }
  }
}

/**
 * What a new user needs at every size: key caps in type of at least 11 px with both names on
 * one line, every second line shown, no chip under the Help button or the dictation overlay at
 * any scroll position of the pane, and the sidebar's last row on screen once it is scrolled to.
 */
async function assertReadableAndUncovered(page, label) {
  const found = await page.evaluate(() => {
    const rect = (element) => {
      const r = element.getBoundingClientRect();
      return { l: r.left, t: r.top, r: r.right, b: r.bottom };
    };
    const pane = document.querySelector(".main-pane");
    const visible = (r) => {
      const p = rect(pane);
      const clipped = {
        l: Math.max(r.l, p.l),
        t: Math.max(r.t, p.t),
        r: Math.min(r.r, p.r),
        b: Math.min(r.b, p.b),
      };
      return clipped.r > clipped.l && clipped.b > clipped.t ? clipped : null;
    };
    const keycaps = [...document.querySelectorAll(".keycap")].map((cap) => ({
      text: cap.textContent,
      size: parseFloat(getComputedStyle(cap).fontSize),
      oneLine: cap.getBoundingClientRect().height <= 30,
    }));
    const hiddenSecondLines = [...document.querySelectorAll(".legend-secondary")].filter(
      (line) => line.getBoundingClientRect().height === 0,
    ).length;
    const covers = [];
    const help = rect(document.querySelector("[data-testid=help-button]"));
    const overlayElement = document.querySelector("[data-testid=dictation-overlay]");
    for (const top of [0, pane.scrollHeight]) {
      pane.scrollTop = top;
      for (const element of document.querySelectorAll(".legend-chip")) {
        const shown = visible(rect(element));
        if (!shown) continue;
        const id = element.parentElement.dataset.testid;
        const over = (o) => !(shown.r <= o.l || o.r <= shown.l || shown.b <= o.t || o.b <= shown.t);
        if (over(help)) covers.push(`${id} under Help at scroll ${pane.scrollTop}`);
        if (overlayElement && over(rect(overlayElement))) covers.push(`${id} under the overlay`);
      }
    }
    pane.scrollTop = 0;
    const sidebar = document.querySelector(".sidebar");
    sidebar.scrollTop = sidebar.scrollHeight;
    const last = [...document.querySelectorAll(".sidebar-facts > div")].at(-1);
    const lastRect = last.getBoundingClientRect();
    const hit = document.elementFromPoint(
      lastRect.left + lastRect.width / 2,
      lastRect.top + lastRect.height / 2,
    );
    const sidebarRect = sidebar.getBoundingClientRect();
    const lastRowShown =
      last.contains(hit) && lastRect.bottom <= sidebarRect.bottom + 0.5 && lastRect.top >= 0;
    sidebar.scrollTop = 0;
    return { keycaps, hiddenSecondLines, covers, lastRowShown };
  });
  for (const cap of found.keycaps) {
    assert.ok(cap.size >= 11, `${label}: key cap ${cap.text} in ${cap.size} px type`);
    assert.ok(cap.oneLine, `${label}: key cap ${cap.text} wraps`);
  }
  assert.equal(found.hiddenSecondLines, 0, `${label}: second lines hidden`);
  assert.deepEqual(found.covers, [], `${label}: covered chips`);
  assert.ok(found.lastRowShown, `${label}: the sidebar's last row cannot be reached`);
}

test("the main states at 1200x800, 1024x700 and 800x500: laid out, readable, uncovered", async () => {
  const profiles = [
    ["claude", "Claude Code"],
    ["gemini", "Gemini CLI"],
    ["codex", "Codex"],
    ["terminal", "Terminal"],
  ];
  for (const size of SIZES) {
    const tag = `${size.width}x${size.height}`;
    await devhost.setController({ connected: true, ...RELEASED });
    const { page, problems } = await openPage(size);
    await page.getByTestId("status-controller").filter({ hasText: VIRTUAL_NAME }).waitFor(WAIT);
    for (const [id, label] of profiles) {
      await chooseProfile(page, label);
      await page.getByTestId("profile-id").filter({ hasText: id }).waitFor(WAIT);
      await devhost.setController({ buttons: { south: true } });
      await waitForAttribute(chip(page, "south"), "data-active", "true");
      await page.waitForTimeout(600); // the theme's transition
      await assertLegendFits(page, `${id} ${tag}`);
      await assertReadableAndUncovered(page, `${id} ${tag}`);
      console.log(`screenshot: ${await screenshot(page, `profile-${id}-${tag}`)}`);
      await devhost.setController({ buttons: { south: false } });
    }

    await chooseProfile(page, "Claude Code");
    await devhost.setController({ axes: { left_trigger: 1 }, buttons: { left_shoulder: true } });
    await page.getByTestId("chip-layer").filter({ hasText: "L2 command layer" }).waitFor(WAIT);
    await page.waitForTimeout(600);
    await assertLegendFits(page, `command ${tag}`);
    await assertReadableAndUncovered(page, `command ${tag}`);
    console.log(`screenshot: ${await screenshot(page, `command-layer-${tag}`)}`);
    await devhost.setController(RELEASED);

    await devhost.setController({ connected: false });
    await page
      .getByTestId("view-footer")
      .filter({ hasText: "No Controller Connected" })
      .waitFor(WAIT);
    console.log(`screenshot: ${await screenshot(page, `no-controller-${tag}`)}`);

    await page.getByTestId("help-button").click();
    await page.getByRole("dialog", { name: "Help" }).waitFor(WAIT);
    const frame = page.getByTitle("Support chat");
    assert.equal(await frame.getAttribute("referrerpolicy"), "no-referrer");
    assert.match(await frame.getAttribute("sandbox"), /allow-scripts/);
    console.log(`screenshot: ${await screenshot(page, `help-open-${tag}`)}`);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Help" }).waitFor({ state: "hidden", ...WAIT });
    // The support site cannot load here; that is the frame's own error, not the page's.
    assert.deepEqual(
      problems.filter((problem) => !/support/.test(problem)),
      [],
    );
  }
});

// Last: the profile-picker event it leaves in the engine's log would open the menu on every
// later page (a fresh page handles the buffered log).
test("holding the left trigger shows the command layer; start there opens the profile menu", async () => {
  await devhost.setController({ connected: true, ...RELEASED });
  const { page, problems } = await openPage();
  await page.getByTestId("chip-layer").filter({ hasText: "Base layer" }).waitFor(WAIT);
  assert.match(await chip(page, "L1").textContent(), /Previous/);

  await devhost.setController({ axes: { left_trigger: 1 } });
  await page.getByTestId("chip-layer").filter({ hasText: "L2 command layer" }).waitFor(WAIT);
  await chip(page, "L1").filter({ hasText: "Page up" }).waitFor(WAIT);
  await chip(page, "start").filter({ hasText: "Profiles" }).waitFor(WAIT);
  await page.locator('#L2-trigger[data-lit="true"]').waitFor(WAIT);

  await devhost.setController({ buttons: { start: true } });
  await page.getByRole("menu", { name: "Tool profiles" }).waitFor(WAIT);
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute("data-profile"));
  // The first item, Automatic, has the focus.
  assert.equal(await focused(), "automatic");
  await devhost.setController(RELEASED);

  // The controller drives the menu: D-pad down three times, up once, then ✕ chooses.
  // Each press and release is waited for until the page has seen it light and go out.
  const region = {
    dpad_down: "dpad-down-button",
    dpad_up: "dpad-up-button",
    south: "button-south",
  };
  const press = async (button) => {
    await devhost.setController({ buttons: { [button]: true } });
    await page.locator(`#${region[button]}[data-lit="true"]`).waitFor(WAIT);
    await devhost.setController({ buttons: { [button]: false } });
    await page.locator(`#${region[button]}:not([data-lit])`).waitFor(WAIT);
  };
  await press("dpad_down");
  await press("dpad_down");
  await press("dpad_down");
  await page.waitForFunction(() => document.activeElement?.dataset.profile === "codex", null, WAIT);
  await press("dpad_up");
  await page.waitForFunction(
    () => document.activeElement?.dataset.profile === "gemini",
    null,
    WAIT,
  );
  await press("south");
  await page.getByRole("menu").waitFor({ state: "detached", ...WAIT });
  await page.getByTestId("profile-id").filter({ hasText: "gemini" }).waitFor(WAIT);
  assert.deepEqual(problems, []);
});
