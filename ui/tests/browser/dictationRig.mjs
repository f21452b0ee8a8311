// The real surroundings of dictation, for the end-to-end test and the latency benchmark: a
// private Xvfb (on a display number it picks itself) with a window manager and a focused
// listener window (xterm running cat into a file), and a private PulseAudio server whose null
// sink's monitor is the default microphone, so playing a recording into the sink is speech.

import { spawn, spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

export const RECORDING =
  "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `check` (which may be async) every 20 ms until it holds. */
export async function waitFor(check, what, ms = 30_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await sleep(20);
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** Starts Xvfb on a free display and resolves with its name (":N"). */
function startXvfb(children) {
  const child = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] },
  );
  children.push(child);
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdio[3].on("data", (chunk) => {
      out += chunk;
      if (out.includes("\n")) resolve(`:${out.trim()}`);
    });
    child.once("exit", (code) => reject(new Error(`Xvfb exited (${code})`)));
    child.once("error", reject);
  });
}

export async function startDictationRig() {
  const children = [];
  const start = (cmd, args, env) => {
    const child = spawn(cmd, args, { env, stdio: "ignore" });
    children.push(child);
    return child;
  };
  const dir = await mkdtemp(path.join(tmpdir(), "thumbdeck-e2e-"));
  const stop = async () => {
    for (const child of children.reverse()) child.kill("SIGKILL");
    await rm(dir, { recursive: true, force: true });
  };
  try {
    const display = await startXvfb(children);
    const xenv = { ...process.env, DISPLAY: display };
    await waitFor(() => spawnSync("xdpyinfo", [], { env: xenv }).status === 0, "Xvfb");
    start("matchbox-window-manager", ["-use_titlebar", "no"], xenv);

    const output = path.join(dir, "typed.txt");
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
    const pulseEnv = {
      ...process.env,
      HOME: dir,
      XDG_RUNTIME_DIR: dir,
      PULSE_SERVER: `unix:${socket}`,
    };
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
    // A reader on the monitor from the start keeps the sink from suspending between captures.
    start("parec", ["--latency-msec=20", "--device=virtmic.monitor"], pulseEnv);

    return {
      display,
      /** What the dev host needs to reach this X server and audio server. */
      env: { DISPLAY: display, PULSE_SERVER: `unix:${socket}` },
      /** Everything the listener has received so far. */
      typed: () => readFileSync(output, "utf8"),
      /** Plays the recording into the microphone; resolves once it has all been played. */
      play: () =>
        new Promise((resolve, reject) => {
          const child = spawn("paplay", ["--device=virtmic", RECORDING], {
            env: pulseEnv,
            stdio: "ignore",
          });
          child.once("error", reject);
          child.once("exit", (code) =>
            code === 0 ? resolve() : reject(new Error(`paplay exited (${code})`)),
          );
        }),
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
