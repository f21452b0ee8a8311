// Fixtures for the browser tests: a dev host child process with a virtual controller and its
// own temporary HOME, and a headless Debian chromium with a fresh profile.

import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export const devhostBin =
  process.env.THUMBDECK_DEVHOST_BIN ?? path.resolve(uiDir, "../build/bin/thumbdeck-devhost");
export const chromiumBin = process.env.THUMBDECK_CHROMIUM ?? "/usr/bin/chromium";
export const artifactsDir = path.resolve(
  process.env.THUMBDECK_ARTIFACTS ?? path.join(uiDir, "test-results"),
);

// The address it prints: the token, and any development provider settings, in the fragment.
const LISTENING = /devhost listening on (http:\/\/127\.0\.0\.1:\d+)\/#(token=\S+)/;

/**
 * Starts the dev host and resolves once it prints its address. `env` adds to (or overrides) its
 * environment; `args` are its command-line options; `prepareHome(home)` runs on the fresh HOME
 * before the dev host starts.
 */
export async function startDevhost({ env: extraEnv = {}, args = [], prepareHome } = {}) {
  if (!existsSync(devhostBin)) {
    throw new Error(
      `No dev host at ${devhostBin}; build thumbdeck-devhost or set THUMBDECK_DEVHOST_BIN`,
    );
  }
  const home = await mkdtemp(path.join(tmpdir(), "thumbdeck-home-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CONFIG_HOME: path.join(home, ".config"),
    THUMBDECK_DEVHOST_PORT: "0",
    THUMBDECK_DEVHOST_TOKEN: randomBytes(16).toString("hex"),
    THUMBDECK_VIRTUAL_CONTROLLER: "1",
    ...extraEnv,
  };
  // The engine posts real key presses for mapped buttons: keep them off the user's desktop.
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  // A test that gives the dev host its own private display, audio server and bus says so here.
  Object.assign(env, extraEnv);

  await prepareHome?.(home);
  const child = spawn(devhostBin, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const started = new Promise((resolve, reject) => {
    let stdout = "";
    const timer = setTimeout(() => fail(new Error("the dev host did not start in 30 s")), 30_000);
    function fail(error) {
      clearTimeout(timer);
      child.kill("SIGKILL");
      reject(new Error(`${error.message}\nstdout:\n${stdout}\nstderr:\n${stderr}`));
    }
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      const match = LISTENING.exec(stdout);
      if (match) {
        clearTimeout(timer);
        resolve({ origin: match[1], fragment: match[2] });
      }
    });
    child.once("exit", (code, signal) =>
      fail(new Error(`the dev host exited (${code ?? signal})`)),
    );
    child.once("error", fail);
  });
  const { origin, fragment } = await started.catch(async (error) => {
    await rm(home, { recursive: true, force: true });
    throw error;
  });
  const token = new URLSearchParams(fragment).get("token");
  child.stdout.resume();

  return {
    origin,
    token,
    home,
    url: `${origin}/#${fragment}`,
    stderr: () => stderr,
    /** Runs a backend command as the page would; resolves with the reply record. */
    async invoke(cmd, args = {}) {
      const response = await fetch(`${origin}/invoke`, {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ cmd, args }),
      });
      return response.json();
    },
    /** Sets the virtual controller: {connected, buttons, axes}. */
    async setController(body) {
      const response = await fetch(`${origin}/virtual-controller`, {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      const text = await response.text();
      if (!response.ok) throw new Error(`virtual controller: ${response.status} ${text}`);
      return JSON.parse(text);
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
        await exited;
        clearTimeout(timer);
      }
      await rm(home, { recursive: true, force: true });
    },
  };
}

/** Stops what a suite started, in this order; a part whose start failed is passed over. */
export async function stopAll(...parts) {
  for (const part of parts) await part?.stop();
}

/**
 * Stores `key` through the dev host and turns enhancement on with the key checked earlier, as
 * a validated key leaves the settings; resolves with the reply to storing the key.
 */
export async function configureEnhancement(devhost, key) {
  const stored = await devhost.invoke("set_ai_api_key", { key });
  const rid = (await devhost.invoke("plugin:store|load", { path: "thumbdeck-settings.json" }))
    .value;
  await devhost.invoke("plugin:store|set", {
    rid,
    key: "aiSettings",
    value: { enabled: true, keyChecked: true },
  });
  await devhost.invoke("plugin:store|save", { rid });
  return stored;
}

/** A headless chromium with a fresh profile; close() removes the profile. */
export async function launchBrowser() {
  const profile = await mkdtemp(path.join(tmpdir(), "thumbdeck-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumBin,
    headless: true,
    viewport: { width: 1100, height: 760 },
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

export async function screenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

/** A private session bus with an unlocked gnome-keyring; resolves with its address. */
export async function startKeyring() {
  const home = await mkdtemp(path.join(tmpdir(), "thumbdeck-keyring-"));
  const child = spawn(
    "dbus-run-session",
    [
      "--",
      "sh",
      "-c",
      'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; echo "BUS=$DBUS_SESSION_BUS_ADDRESS"; exec sleep 600',
    ],
    {
      env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: home },
      stdio: ["ignore", "pipe", "inherit"],
      detached: true,
    },
  );
  const address = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("no keyring in 20 s")), 20_000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const match = /BUS=(\S+)/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once("exit", (code) => reject(new Error(`keyring session exited (${code})`)));
  });
  return {
    address,
    async stop() {
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {
        // already gone
      }
      await rm(home, { recursive: true, force: true });
    },
  };
}
