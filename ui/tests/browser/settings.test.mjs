// The settings dialog and the setup wizard in a real browser against the dev host, with fake
// coding tools (small shell scripts printing a version, one of them slow) on a temporary PATH
// and a temporary HOME: reading, refreshing, installing and removing tool bindings, a conflict, a failure,
// the local usage counters and their switch, the controller view's adapter chip right after an
// install, the input and system settings through their real effects (the engine's readings,
// the autostart entry, the settings file), and every screen at three sizes.

import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, readFile, readdir, rm, utimes, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";

import { launchBrowser, screenshot, startDevhost } from "./support.mjs";

const WAIT = { timeout: 20_000 };
const SIZES = [
  { width: 1200, height: 800 },
  { width: 800, height: 500 },
  { width: 1024, height: 700 },
];
const CLAUDE_ORIGINAL = '{\n  "bindings": []\n}\n';
const CODEX_CONFLICT = '[tui.keymap.editor]\ninsert_newline = "f14"\n';
const CLAUDE_PREVIEW = [
  "Chat: alt+shift+n → chat:newline",
  "Global: alt+shift+t → app:toggleTodos",
  "Global: alt+shift+o → app:toggleTranscript",
  "Task: alt+shift+b → task:background",
  "Chat: alt+shift+m → chat:cycleMode",
];

let fakeBin;
let devhost;
let browser;

// Every fake tool carries the same modification time, so one rewritten with a version of the
// same length looks unchanged to the backend's memory of tool answers.
const TOOL_TIME = new Date("2026-01-01T00:00:00Z");

/** A fake tool: prints its version, after a pause for the slow one. */
async function fakeTool(name, version, pause = 0) {
  const file = path.join(fakeBin, name);
  await writeFile(file, `#!/bin/sh\n${pause ? `sleep ${pause}\n` : ""}echo "${version}"\n`);
  await chmod(file, 0o755);
  await utimes(file, TOOL_TIME, TOOL_TIME);
}

before(async () => {
  fakeBin = await mkdtemp(path.join(tmpdir(), "thumbdeck-fake-cli-"));
  await fakeTool("claude", "2.1.18 (Claude Code)");
  await fakeTool("codex", "codex-cli 0.145.0");
  await fakeTool("gemini", "0.35.0", 1.8);
  devhost = await startDevhost({
    env: { PATH: `${fakeBin}:/usr/bin:/bin` },
    async prepareHome(home) {
      await mkdir(path.join(home, ".claude"), { recursive: true });
      await writeFile(path.join(home, ".claude/keybindings.json"), CLAUDE_ORIGINAL);
      await mkdir(path.join(home, ".codex"), { recursive: true });
      await writeFile(path.join(home, ".codex/config.toml"), CODEX_CONFLICT);
    },
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await devhost?.stop();
  if (fakeBin) await rm(fakeBin, { recursive: true, force: true });
});

const openPages = [];
afterEach(async () => {
  await Promise.all(openPages.splice(0).map((page) => page.close()));
});

async function openPage(viewport = SIZES[0], beforeLoad = async () => {}) {
  const page = await browser.context.newPage();
  openPages.push(page);
  await page.setViewportSize(viewport);
  await beforeLoad(page);
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  await page.goto(devhost.url);
  await page.getByTestId("version").waitFor(WAIT);
  return { page, problems };
}

async function storeValue(key) {
  const loaded = await devhost.invoke("plugin:store|load", { path: "thumbdeck-settings.json" });
  const reply = await devhost.invoke("plugin:store|get", { rid: loaded.value, key });
  return reply.value[1] ? reply.value[0] : undefined;
}

const card = (page, id) => page.getByTestId(`adapter-${id}`);
const mode = (page, id) => page.getByTestId(`adapter-mode-${id}`);

async function openSettings(page) {
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByTestId("settings-dialog").waitFor(WAIT);
}

test("tool adapters: read, install, conflict, failure, remove and the usage counters", async () => {
  await devhost.setController({ connected: true });
  // The first status read (which the slow tool makes last seconds anyway) is held back until
  // the test has looked at the section, so the check does not race the probe.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const reads = [];
  const { page, problems } = await openPage(SIZES[0], (page) =>
    page.route("**/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body?.cmd === "get_tool_adapter_statuses") {
        reads.push(body.args);
        await held;
      }
      await route.continue();
    }),
  );
  await openSettings(page);

  // While the statuses are read the section says so and stays usable.
  await page.getByTestId("adapter-loading").waitFor(WAIT);
  await page.getByTestId("terminal-variant").selectOption("zsh");
  await page.waitForFunction(
    () => document.querySelector("[data-testid=terminal-variant]")?.value === "zsh",
  );
  assert.equal((await devhost.invoke("get_engine_state")).value.terminalVariant, "zsh");
  assert.equal(await page.getByTestId("adapter-loading").isVisible(), true);
  release();
  await page.unrouteAll({ behavior: "wait" });
  console.log(`screenshot: ${await screenshot(page, "adapters-reading")}`);
  await card(page, "terminal").waitFor(WAIT);
  assert.equal(await page.getByTestId("terminal-variant").inputValue(), "zsh");

  // A conflict: the amber box with the planner's line, and no install button.
  const codex = card(page, "codex");
  assert.equal(
    await page.getByTestId("adapter-conflicts-codex").textContent(),
    "Codex tui.keymap.editor.insert_newline already has a different binding",
  );
  assert.equal(
    await page.getByTestId("adapter-conflicts-codex").evaluate((el) => getComputedStyle(el).color),
    "rgb(252, 211, 77)",
  );
  assert.equal(await codex.getByRole("button", { name: "Install optimized bindings" }).count(), 0);
  assert.equal(await card(page, "terminal").getByRole("button").count(), 0);
  for (const size of SIZES) {
    await page.setViewportSize(size);
    console.log(`screenshot: ${await screenshot(page, `adapters-native-${size.width}`)}`);
  }
  await page.setViewportSize(SIZES[0]);

  // Refresh: the page's own read left the backend to answer from memory, so a tool replaced by
  // one that looks the same is still shown as it was, until the user asks every tool again.
  assert.deepEqual(reads, [{}]);
  await fakeTool("claude", "2.1.19 (Claude Code)");
  const remembered = await devhost.invoke("get_tool_adapter_statuses");
  assert.equal(
    remembered.value.find((s) => s.profile === "claude").version,
    "2.1.18 (Claude Code)",
  );
  let releaseProbe;
  const probeHeld = new Promise((resolve) => (releaseProbe = resolve));
  await page.route("**/invoke", async (route) => {
    const body = route.request().postDataJSON();
    if (body?.cmd === "get_tool_adapter_statuses") {
      reads.push(body.args);
      await probeHeld;
    }
    await route.continue();
  });
  const refresh = page.getByTestId("adapter-refresh");
  await refresh.click();
  await refresh.filter({ hasText: "Refreshing..." }).waitFor(WAIT);
  assert.equal(await refresh.isDisabled(), true);
  console.log(`screenshot: ${await screenshot(page, "adapters-refreshing")}`);
  releaseProbe();
  await page.unrouteAll({ behavior: "wait" });
  await card(page, "claude").getByText("Detected: 2.1.19 (Claude Code)").waitFor(WAIT);
  await refresh.filter({ hasText: /^Refresh$/ }).waitFor(WAIT);
  assert.equal(await refresh.isEnabled(), true);
  assert.deepEqual(reads, [{}, { refresh: true }]);

  // Install: the card turns optimized and previews exactly the bindings written.
  const claude = card(page, "claude");
  await claude.getByRole("button", { name: "Install optimized bindings" }).click();
  await mode(page, "claude").filter({ hasText: "OPTIMIZED" }).waitFor(WAIT);
  await claude.getByText("Exact binding preview").click();
  assert.deepEqual(
    await page.getByTestId("adapter-preview-claude").locator("li").allTextContents(),
    CLAUDE_PREVIEW,
  );
  assert.equal(await claude.getByRole("button", { name: "Install optimized bindings" }).count(), 0);
  // The controller view tells the truth at once: the selected profile's bindings are in.
  await page.keyboard.press("Escape");
  await page.getByTestId("chips-row").filter({ hasText: "Optimized adapter" }).waitFor(WAIT);
  await openSettings(page);
  const written = JSON.parse(await readFile(path.join(devhost.home, ".claude/keybindings.json")));
  assert.equal(written.bindings.length, 3);
  const backups = (await readdir(path.join(devhost.home, ".claude"))).filter((name) =>
    name.startsWith("keybindings.json.thumbdeck-backup-"),
  );
  assert.equal(backups.length, 1);

  // A failure: the backend's text in the error box, the card as it was.
  const gemini = card(page, "gemini");
  await gemini.getByRole("button", { name: "Install optimized bindings" }).click();
  await mode(page, "gemini").filter({ hasText: "OPTIMIZED" }).waitFor(WAIT);
  await rm(path.join(devhost.home, ".gemini/keybindings.json"));
  await gemini.getByRole("button", { name: "Remove ThumbDeck bindings" }).click();
  await page
    .getByTestId("adapter-error")
    .filter({ hasText: "The installed tool config is missing." })
    .waitFor(WAIT);
  assert.equal(await mode(page, "gemini").textContent(), "OPTIMIZED");
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.getByTestId("adapter-error").scrollIntoViewIfNeeded();
    console.log(`screenshot: ${await screenshot(page, `adapters-optimized-error-${size.width}`)}`);
  }
  await page.setViewportSize(SIZES[0]);

  // Remove: the original file back byte for byte; the error goes with the next operation.
  await claude.getByRole("button", { name: "Remove ThumbDeck bindings" }).click();
  await mode(page, "claude").filter({ hasText: "NATIVE" }).waitFor(WAIT);
  assert.equal(await page.getByTestId("adapter-error").count(), 0);
  assert.equal(
    await readFile(path.join(devhost.home, ".claude/keybindings.json"), "utf8"),
    CLAUDE_ORIGINAL,
  );

  // The counts on disk: the events only, nothing about what was acted on.
  const counted = await storeValue("localTelemetryAggregates");
  assert.deepEqual(counted, {
    version: 1,
    events: {
      app_open: 1,
      controller_connected: 1,
      adapter_install_success: 2,
      adapter_restore_failure: 1,
      adapter_restore_success: 1,
    },
    controllerActions: {},
  });

  // Switched off: stored, and no operation counts any more.
  await page.getByTestId("telemetry-switch").uncheck();
  await page.waitForFunction(() => true);
  for (let i = 0; i < 50 && (await storeValue("telemetryEnabled")) !== false; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(await storeValue("telemetryEnabled"), false);
  await claude.getByRole("button", { name: "Install optimized bindings" }).click();
  await mode(page, "claude").filter({ hasText: "OPTIMIZED" }).waitFor(WAIT);
  assert.deepEqual(await storeValue("localTelemetryAggregates"), counted);
  assert.deepEqual(problems, []);
});

test("input and system settings: shown from the backend, saved on Save Changes, with real effects", async () => {
  await devhost.setController({
    connected: true,
    buttons: {},
    axes: { right_y: 0.25, left_trigger: 0.3 },
  });
  const { page, problems } = await openPage();
  await openSettings(page);
  const input = page.getByRole("region", { name: "Input Settings" });
  const system = page.getByRole("region", { name: "System" });
  await input.getByText("15%").waitFor(WAIT);
  await input.getByText("60%").waitFor(WAIT);
  const entry = path.join(devhost.home, ".config/autostart/dev.thumbdeck.Thumbdeck.desktop");
  const exists = (file) =>
    readFile(file).then(
      () => true,
      () => false,
    );
  assert.equal(await exists(entry), false);

  // Every size shows the dialog inside the window with its footer in reach.
  for (const size of SIZES) {
    await page.setViewportSize(size);
    const box = await page.getByTestId("settings-dialog").boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= size.height, `dialog at ${size.width}`);
    assert.ok(await page.getByRole("button", { name: "Save Changes" }).isVisible());
    console.log(`screenshot: ${await screenshot(page, `settings-${size.width}x${size.height}`)}`);
  }
  await page.setViewportSize(SIZES[0]);

  // Edits wait for Save Changes; Cancel drops them.
  await input.getByLabel("Stick Deadzone").fill("30");
  await system.getByLabel("Launch on Startup").check();
  await page.getByRole("button", { name: "Cancel" }).click();
  await page.getByTestId("settings-dialog").waitFor({ state: "detached", ...WAIT });
  assert.equal(await exists(entry), false);
  assert.equal((await devhost.invoke("get_system_settings")).value.stickDeadzone, 15);

  await openSettings(page);
  await input.getByText("15%").waitFor(WAIT);
  await input.getByLabel("Stick Deadzone").fill("30");
  await input.getByLabel("Trigger Threshold").fill("25");
  await system.getByLabel("Launch on Startup").check();
  await system.getByLabel("Start Minimized").check();
  await page.getByRole("button", { name: "Save Changes" }).click();
  await page.getByTestId("settings-dialog").waitFor({ state: "detached", ...WAIT });

  // The engine: a stick at 0.25 now lies inside the dead zone, a trigger at 0.3 is past the
  // threshold and holds the command layer.
  await page.getByTestId("chip-layer").filter({ hasText: "L2 command layer" }).waitFor(WAIT);
  const state = (await devhost.invoke("get_controller_state")).value;
  assert.equal(state.axes.right_y, 0);
  assert.equal(state.layer_active, true);
  // The desktop and the settings file.
  const desktop = await readFile(entry, "utf8");
  assert.match(desktop, /^\[Desktop Entry\]\nType=Application\nName=Thumbdeck\n/);
  assert.match(desktop, /\nExec="[^"\n]*thumbdeck"\n/);
  assert.equal(await storeValue("stickDeadzone"), 30);
  assert.equal(await storeValue("triggerThreshold"), 25);
  assert.equal(await storeValue("startMinimized"), true);

  // Reopened, the dialog shows what is in force; unticking removes the entry.
  await openSettings(page);
  await input.getByText("30%").waitFor(WAIT);
  await input.getByText("25%").waitFor(WAIT);
  assert.equal(await system.getByLabel("Start Minimized").isChecked(), true);
  await system.getByLabel("Launch on Startup").uncheck();
  await page.getByRole("button", { name: "Save Changes" }).click();
  await page.getByTestId("settings-dialog").waitFor({ state: "detached", ...WAIT });
  assert.equal(await exists(entry), false);

  await devhost.invoke("set_input_settings", { stickDeadzone: 15, triggerThreshold: 60 });
  await devhost.invoke("set_start_minimized", { enabled: false });
  await devhost.setController({ connected: true, buttons: {}, axes: {} });
  assert.deepEqual(problems, []);
});

/**
 * Asserts that each named button is on screen as the step first shows, without any scrolling:
 * inside the viewport, and the topmost element at its centre.
 */
async function assertButtonsInView(page, step, names) {
  for (const name of [...names, "Skip setup", "Check connection"]) {
    const button = page.getByRole("button", { name, exact: typeof name === "string" });
    const visible = await button.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return box.top >= 0 && box.bottom <= window.innerHeight && el.contains(hit);
    });
    assert.ok(visible, `${step} at ${page.viewportSize().width}: "${name}" needs scrolling`);
  }
}

test("setup wizard: opens without a controller, walks every step, closes on connect", async () => {
  await devhost.setController({ connected: false });
  for (const size of SIZES) {
    const { page, problems } = await openPage(size);
    const wizard = page.getByTestId("setup-wizard");
    await wizard.and(page.locator('[data-step="welcome"]')).waitFor(WAIT);
    await page.getByText("Linux detected").waitFor(WAIT);
    const shoot = async (step) =>
      console.log(`screenshot: ${await screenshot(page, `wizard-${step}-${size.width}`)}`);
    const at = (step) => wizard.and(page.locator(`[data-step="${step}"]`)).waitFor(WAIT);

    await shoot("welcome");
    await assertButtonsInView(page, "welcome", [/I have a controller/, /I need a controller/]);
    await page.getByRole("button", { name: /I have a controller/ }).click();
    await at("platform");
    // The input path this session uses (X11 under the test's Xvfb).
    await page
      .getByTestId("input-path")
      .getByText("Keys go through: ", { exact: false })
      .waitFor(WAIT);
    await shoot("platform-linux");
    await assertButtonsInView(page, "platform", ["Back", "Continue"]);
    await page.getByRole("button", { name: "Continue" }).click();
    await at("connection");
    await page.getByRole("radio", { name: /USB Cable/ }).click();
    await page.getByText("USB Connection").waitFor(WAIT);
    await shoot("connection");
    await assertButtonsInView(page, "connection", ["Back", "Check Now", "Still not working"]);
    await page.getByRole("button", { name: "Still not working" }).click();
    await at("troubleshooting");
    assert.equal(await page.getByTestId("troubleshooting-tips").locator("li").count(), 6);
    await page.getByText("Disconnect and reconnect the USB cable/dongle.").waitFor(WAIT);
    await shoot("troubleshooting");
    await assertButtonsInView(page, "troubleshooting", [
      "Back",
      "Report Issue",
      "Get a Compatible Controller",
      "Try Again",
    ]);
    await page.getByRole("button", { name: "Get a Compatible Controller" }).click();
    await at("buying");
    await shoot("buying");
    await assertButtonsInView(page, "buying", ["Back", "View Full Buying Guide"]);
    await page.getByRole("button", { name: "Back", exact: true }).click();
    await at("welcome");

    // Skipped: gone for this run; "Setup Help" still opens it, a controller closes it.
    await page.getByRole("button", { name: "Skip setup" }).click();
    await wizard.waitFor({ state: "detached", ...WAIT });
    await page.waitForTimeout(2000);
    assert.equal(await wizard.count(), 0);
    await page.getByRole("button", { name: /Setup Help/ }).click();
    await at("welcome");
    await devhost.setController({ connected: true });
    await wizard.waitFor({ state: "detached", ...WAIT });
    await devhost.setController({ connected: false });
    assert.deepEqual(problems, []);
  }
});

test("setup wizard on macOS at the smallest size: the longest step keeps Continue in view", async () => {
  await devhost.setController({ connected: false });
  // The dev host runs on Linux; the page is told it runs on macOS.
  const { page, problems } = await openPage(SIZES[1], (page) =>
    page.route("**/platform", (route) =>
      route.fulfill({ contentType: "application/json", body: '{"platform":"macos"}' }),
    ),
  );
  await page.getByText("macOS detected").waitFor(WAIT);
  await page.getByRole("button", { name: /I have a controller/ }).click();
  await page.getByText("macOS Setup").waitFor(WAIT);
  console.log(`screenshot: ${await screenshot(page, "wizard-platform-macos-800")}`);
  await assertButtonsInView(page, "platform (macOS)", ["Back", "Continue"]);
  assert.deepEqual(problems, []);
});
