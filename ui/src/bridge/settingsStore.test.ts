import { describe, expect, it, vi } from "vitest";

import type { BackendBridge } from "./bridge";
import { SettingsStore } from "./settingsStore";

function fakeBridge(invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) {
  const bridge: BackendBridge = {
    invoke: vi.fn(invoke) as BackendBridge["invoke"],
    invokeText: vi.fn(),
    listen: vi.fn(),
    openExternal: vi.fn(),
    platform: vi.fn(),
  };
  return bridge;
}

describe("SettingsStore", () => {
  it("loads once; calls made meanwhile wait for that load and use its handle", async () => {
    let finishLoad: (rid: number) => void = () => {};
    const values: Record<string, unknown> = { aiSettings: { provider: "x" } };
    const bridge = fakeBridge((cmd, args) => {
      if (cmd === "plugin:store|load") return new Promise((resolve) => (finishLoad = resolve));
      expect(args?.rid).toBe(7);
      if (cmd === "plugin:store|get") {
        const key = String(args?.key);
        return Promise.resolve([values[key] ?? null, key in values]);
      }
      return Promise.resolve(null);
    });
    const store = new SettingsStore(bridge);
    const got = store.get("aiSettings");
    const missing = store.get("telemetryEnabled");
    const written = store.set("telemetryEnabled", false).then(() => store.save());
    finishLoad(7);
    await expect(got).resolves.toEqual({ provider: "x" });
    await expect(missing).resolves.toBeUndefined();
    await written;

    const calls = vi.mocked(bridge.invoke).mock.calls;
    expect(calls.filter(([cmd]) => cmd === "plugin:store|load")).toEqual([
      ["plugin:store|load", { path: "thumbdeck-settings.json" }],
    ]);
    expect(calls).toContainEqual([
      "plugin:store|set",
      { rid: 7, key: "telemetryEnabled", value: false },
    ]);
    expect(calls.at(-1)).toEqual(["plugin:store|save", { rid: 7 }]);
  });

  it("fails every call with the load's error", async () => {
    const bridge = fakeBridge((cmd) =>
      cmd === "plugin:store|load" ? Promise.reject("disk full") : Promise.resolve(null),
    );
    const store = new SettingsStore(bridge);
    await expect(store.get("a")).rejects.toBe("disk full");
    await expect(store.set("a", 1)).rejects.toBe("disk full");
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
  });
});
