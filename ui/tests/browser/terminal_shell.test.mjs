// The terminal shell selector against a real focused terminal: a private Xvfb with a window
// manager and an xterm running bash, then zsh in its place; the dev host follows it through
// its X11 focus watcher and the page in chromium shows it. The selector shows and edits the
// user's saved shell only; the line beside it says which detected shell is in effect; the
// settings file only ever holds what the user chose. Every wait is for a state.

import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";

import { launchBrowser, screenshot, startDevhost, stopAll } from "./support.mjs";

const WAIT = { timeout: 30_000 };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `check` (which may be async) every 50 ms until it holds; the last value on failure. */
async function waitFor(check, what, ms = WAIT.timeout) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last === true) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

/** Xvfb on a display of its choosing, matchbox, and a focused xterm running bash. */
async function startTerminal() {
  const children = [];
  const stop = async () => {
    for (const child of children.reverse()) child.kill("SIGKILL");
  };
  try {
    const xvfb = spawn(
      "Xvfb",
      ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
      { stdio: ["ignore", "ignore", "ignore", "pipe"] },
    );
    children.push(xvfb);
    const display = await new Promise((resolve, reject) => {
      let out = "";
      xvfb.stdio[3].on("data", (chunk) => {
        out += chunk;
        if (out.includes("\n")) resolve(`:${out.trim()}`);
      });
      xvfb.once("exit", (code) => reject(new Error(`Xvfb exited (${code})`)));
    });
    const env = {
      PATH: "/usr/bin:/bin",
      HOME: process.env.HOME ?? "/tmp",
      TERM: "xterm",
      LANG: "C.UTF-8",
      DISPLAY: display,
    };
    const run = (args) => spawnSync(args[0], args.slice(1), { env, encoding: "utf8" });
    await waitFor(() => run(["xdpyinfo"]).status === 0, "Xvfb");
    children.push(spawn("matchbox-window-manager", ["-use_titlebar", "no"], { env }));
    const xterm = spawn("xterm", ["-e", "bash", "--norc"], { env, stdio: "ignore" });
    children.push(xterm);
    const found = run(["xdotool", "search", "--sync", "--pid", String(xterm.pid)]);
    const window = found.stdout.split("\n")[0];
    assert.ok(window, `no xterm window: ${found.stderr}`);
    run(["xdotool", "windowactivate", "--sync", window]);
    run(["xdotool", "windowfocus", "--sync", window]);
    return {
      display,
      typeLine(text) {
        run(["xdotool", "type", "--delay", "20", text]);
        run(["xdotool", "key", "Return"]);
      },
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

let terminal;
let devhost;
let browser;

before(async () => {
  terminal = await startTerminal();
  devhost = await startDevhost({ env: { DISPLAY: terminal.display } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stopAll(devhost, terminal);
});

const settingsFile = async () =>
  JSON.parse(
    await readFile(
      path.join(devhost.home, ".local/share/dev.thumbdeck.Thumbdeck/thumbdeck-settings.json"),
      "utf8",
    ).catch(() => "{}"),
  );

/** Waits until the engine has `expected` (a part of its snapshot) in effect. */
async function engineHas(expected) {
  await waitFor(
    async () => {
      const state = (await devhost.invoke("get_engine_state")).value;
      return Object.entries(expected).every(([key, value]) => state[key] === value) || state;
    },
    `the engine to have ${JSON.stringify(expected)}`,
  );
}

/** Waits until the selector shows `value` and the line beside it reads `line` (null: none). */
async function shows(page, value, line) {
  await waitFor(
    () =>
      page.evaluate(
        ([value, line]) => {
          const select = document.querySelector("[data-testid=terminal-variant]");
          const shown = document.querySelector("[data-testid=terminal-detected]");
          const now = { value: select?.value, line: shown?.textContent ?? null };
          return (now.value === value && now.line === line) || now;
        },
        [value, line],
      ),
    `the selector at ${value} with the line ${JSON.stringify(line)}`,
  );
}

async function openSettings(page) {
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByTestId("settings-dialog").waitFor(WAIT);
}

/** Closes the settings and picks `choice` ("automatic" or a profile) in the profile menu. */
async function pickProfile(page, choice) {
  await page.keyboard.press("Escape");
  await page.getByTestId("settings-dialog").waitFor({ ...WAIT, state: "detached" });
  await page.getByTestId("profile-switcher").click();
  await page.locator(`[role=menu] [data-profile=${choice}]`).click();
}

test("the selector keeps the saved shell while the line follows the focused terminal", async () => {
  const page = await browser.context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.setViewportSize({ width: 1024, height: 700 });
  await page.goto(devhost.url);
  await page.getByTestId("version").waitFor(WAIT);

  // bash, then zsh in the focused terminal: the line follows, the selector stays at the saved
  // "Not selected", and nothing detected reaches the settings file.
  await engineHas({ activeProfile: "terminal", terminalVariant: "bash" });
  await openSettings(page);
  await shows(page, "unknown", "Detected in the focused terminal: Bash / readline");
  terminal.typeLine("exec zsh -f");
  await shows(page, "unknown", "Detected in the focused terminal: Zsh");
  assert.equal((await settingsFile()).terminalVariant, undefined);

  // A choice while zsh runs is saved; zsh stays in effect, and the line says so.
  await page.getByTestId("terminal-variant").selectOption("bash");
  await shows(
    page,
    "bash",
    "Detected in the focused terminal: Zsh, in effect instead of Bash / readline",
  );
  await engineHas({
    activeProfile: "terminal",
    terminalVariant: "zsh",
    savedTerminalVariant: "bash",
    automaticProfile: true,
  });
  assert.equal((await settingsFile()).terminalVariant, "bash");
  console.log(`screenshot: ${await screenshot(page, "terminal-shell-1024x700")}`);
  await page.setViewportSize({ width: 800, height: 500 });
  console.log(`screenshot: ${await screenshot(page, "terminal-shell-800x500")}`);

  // Automatic off (a profile picked by hand): the saved shell is in effect, and no line.
  await pickProfile(page, "terminal");
  await engineHas({ automaticProfile: false, activeProfile: "terminal", terminalVariant: "bash" });
  await openSettings(page);
  await shows(page, "bash", null);

  // Automatic again: the shell in the terminal is back in effect.
  await pickProfile(page, "automatic");
  await engineHas({ automaticProfile: true, terminalVariant: "zsh" });
  await openSettings(page);
  await shows(
    page,
    "bash",
    "Detected in the focused terminal: Zsh, in effect instead of Bash / readline",
  );

  const file = await settingsFile();
  assert.equal(file.terminalVariant, "bash");
  assert.equal(file.automaticProfile, true);
  assert.deepEqual(problems, []);
  await page.close();
});
