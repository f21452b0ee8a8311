import { describe, expect, it, vi } from "vitest";

import type { BackendBridge, EngineStateSnapshot } from "../../bridge";
import { createLogger } from "../../lib/logger";
import { EngineControl, INITIAL_ENGINE_CONTROL, readSnapshot } from "./engineControl";

const snapshot = (patch: Partial<EngineStateSnapshot> = {}): EngineStateSnapshot => ({
  enabled: true,
  activeProfile: "claude",
  activeAdapterMode: "native",
  terminalVariant: "zsh",
  availableProfiles: ["claude", "gemini", "codex", "terminal"],
  automaticProfile: false,
  ...patch,
});

function setup(invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
  const sink = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const bridge = { invoke: vi.fn(invoke) } as unknown as BackendBridge;
  const engine = new EngineControl(bridge, createLogger(false, sink as unknown as Console));
  return { engine, bridge, sink };
}

describe("EngineControl", () => {
  it("is ready after the first read even when it fails, keeping the initial values", async () => {
    const { engine, sink } = setup(() => Promise.reject("engine offline"));
    expect(engine.getSnapshot().isReady).toBe(false);
    await Promise.all([engine.load(), engine.load()]);
    expect(engine.getSnapshot()).toEqual({
      ...INITIAL_ENGINE_CONTROL,
      isReady: true,
      error: "engine offline",
    });
    expect(sink.error).toHaveBeenCalledTimes(1);
    expect(sink.error).toHaveBeenCalledWith(
      "🎮 Failed to read mapping engine state:",
      "engine offline",
    );
  });

  it("toggles from the latest known flag and clears the error on success", async () => {
    let enabled = true;
    let fail = true;
    const { engine, bridge, sink } = setup(async (cmd, args) => {
      if (cmd === "set_engine_enabled") {
        if (fail) throw "busy";
        enabled = args.enabled as boolean;
      }
      return snapshot({ enabled });
    });
    await engine.load();
    await engine.toggleEnabled();
    expect(engine.getSnapshot()).toMatchObject({ enabled: true, error: "busy" });
    expect(sink.error).toHaveBeenCalledWith("🎮 Failed to set engine enabled:", "busy");
    fail = false;
    await engine.toggleEnabled();
    expect(engine.getSnapshot()).toMatchObject({
      enabled: false,
      error: null,
      terminalVariant: "zsh",
    });
    await engine.toggleEnabled();
    expect(bridge.invoke).toHaveBeenLastCalledWith("set_engine_enabled", { enabled: true });
  });

  it.each([
    [
      "setActiveProfile",
      "set_active_profile",
      { profileId: "codex" },
      "🎮 Failed to set active profile:",
    ],
    [
      "setTerminalVariant",
      "set_terminal_variant",
      { variantId: "bash" },
      "🎮 Failed to set terminal variant:",
    ],
  ] as const)("%s sends %s and logs its own failure", async (method, cmd, args, message) => {
    const { engine, bridge, sink } = setup(() => Promise.reject("nope"));
    const value = Object.values(args)[0] as never;
    await engine[method](value);
    expect(bridge.invoke).toHaveBeenCalledWith(cmd, args);
    expect(sink.error).toHaveBeenCalledWith(message, "nope");
  });

  it.each<[string, Partial<EngineStateSnapshot>, string]>([
    ["the saved shell as sent", { savedTerminalVariant: "bash" }, "bash"],
    ["a saved shell the page does not know", { savedTerminalVariant: "fish" as never }, "unknown"],
    ["none sent: the shell in effect", { savedTerminalVariant: undefined }, "zsh"],
  ])("reads %s", (_case, patch, saved) => {
    expect(readSnapshot(snapshot(patch)).savedTerminalVariant).toBe(saved);
  });

  it("takes the snapshots the backend sends while the profile follows the focused terminal", async () => {
    const { engine, bridge } = setup(async () => snapshot({ automaticProfile: true }));
    let send: (payload: unknown) => void = () => {};
    (bridge as unknown as { listen: unknown }).listen = vi.fn(
      async (_event: string, handler: (payload: unknown) => void) => {
        send = handler;
        return () => {};
      },
    );
    await engine.load();
    await engine.follow();
    expect(bridge.listen).toHaveBeenCalledWith("engine:state", expect.any(Function));
    send(snapshot({ activeProfile: "codex", terminalVariant: "unknown", automaticProfile: true }));
    expect(engine.getSnapshot()).toMatchObject({
      activeProfile: "codex",
      terminalVariant: "unknown",
      automaticProfile: true,
    });
    send("not a snapshot");
    expect(engine.getSnapshot().activeProfile).toBe("codex");
    await engine.setAutomaticProfile(false);
    expect(bridge.invoke).toHaveBeenLastCalledWith("set_automatic_profile", { enabled: false });
  });
});
