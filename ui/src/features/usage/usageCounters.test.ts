import { describe, expect, it } from "vitest";

import type { ActionEvent } from "../../bridge";
import { COUNTERS_KEY, SWITCH_KEY, UsageCounters, isCountableAction } from "./usageCounters";

const action = (patch: Partial<ActionEvent> = {}): ActionEvent => ({
  sequence: 1,
  semanticAction: "submit",
  available: true,
  unavailableReason: null,
  profile: "claude",
  adapterMode: "native",
  layer: "base",
  ...patch,
});

/** A settings store in memory; `failing` makes every call reject. */
function memoryStore(initial: Record<string, unknown> = {}, failing = false) {
  const values = new Map(Object.entries(initial));
  const guard = () => (failing ? Promise.reject("store unavailable") : Promise.resolve());
  return {
    values,
    get: async <T>(key: string) => {
      await guard();
      // Read now, answer a little later: overlapping increments would interleave without the
      // chain and lose counts.
      const value = structuredClone(values.get(key)) as T | undefined;
      await new Promise((resolve) => setTimeout(resolve, 1));
      return value;
    },
    set: async (key: string, value: unknown) => {
      await guard();
      values.set(key, structuredClone(value));
    },
    save: guard,
  };
}

function memoryPage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

describe("UsageCounters", () => {
  it("counts events and controller actions without losing concurrent increments", async () => {
    const store = memoryStore();
    const counters = new UsageCounters(store, memoryPage());
    await counters.load();
    await Promise.all([
      counters.count("app_open"),
      counters.count("controller_connected"),
      counters.count("controller_connected"),
      counters.count("controller_action", action()),
      counters.count("controller_action", action({ available: false, layer: "command" })),
      counters.count("controller_action", action()),
    ]);
    expect(store.values.get(COUNTERS_KEY)).toEqual({
      version: 1,
      events: { app_open: 1, controller_connected: 2, controller_action: 3 },
      controllerActions: {
        claude__submit__available__native__base: 2,
        claude__submit__unavailable__native__command: 1,
      },
    });
  });

  it("counts nothing before the switch is read, nor while it is off", async () => {
    const store = memoryStore({ [SWITCH_KEY]: false });
    const counters = new UsageCounters(store, memoryPage());
    await counters.count("app_open");
    await counters.load();
    await counters.count("app_open");
    expect(store.values.has(COUNTERS_KEY)).toBe(false);

    await counters.setTelemetryEnabled(true);
    expect(store.values.get(SWITCH_KEY)).toBe(true);
    await counters.count("dictation_used");
    expect(store.values.get(COUNTERS_KEY)).toMatchObject({ events: { dictation_used: 1 } });
  });

  it("starts afresh over a record of another version", async () => {
    const store = memoryStore({
      [COUNTERS_KEY]: { version: 2, events: { app_open: 40 }, controllerActions: {} },
    });
    const counters = new UsageCounters(store, memoryPage());
    await counters.load();
    await counters.count("app_open");
    expect(store.values.get(COUNTERS_KEY)).toEqual({
      version: 1,
      events: { app_open: 1 },
      controllerActions: {},
    });
  });

  it("falls back to page storage when the store fails", async () => {
    const page = memoryPage({
      "thumbdeck-app-state": JSON.stringify({ other: "kept" }),
      "thumbdeck-local-telemetry": JSON.stringify({
        version: 1,
        events: { app_open: 2 },
        controllerActions: {},
      }),
    });
    const counters = new UsageCounters(memoryStore({}, true), page);
    await counters.load();
    expect(counters.isEnabled()).toBe(true);
    await counters.count("app_open");
    expect(JSON.parse(page.items.get("thumbdeck-local-telemetry")!).events).toEqual({
      app_open: 3,
    });
    await counters.setTelemetryEnabled(false);
    expect(counters.isEnabled()).toBe(false);
    expect(JSON.parse(page.items.get("thumbdeck-app-state")!)).toEqual({
      other: "kept",
      telemetryEnabled: false,
    });
    // The switch read back from page storage on the next load.
    const reloaded = new UsageCounters(memoryStore({}, true), page);
    await reloaded.load();
    expect(reloaded.isEnabled()).toBe(false);
  });
});

describe("isCountableAction", () => {
  it.each([
    [{}, true],
    [{ profile: "terminal", semanticAction: "shell_mode", adapterMode: "optimized" }, true],
    [{ layer: "command", semanticAction: "profile_picker" }, true],
    [{ layer: "dictation" }, false],
    [{ semanticAction: "type_text" }, false],
    [{ profile: "vim" }, false],
    [{ adapterMode: "fallback" }, false],
  ] as const)("%o → %s", (patch, expected) => {
    expect(isCountableAction(action(patch))).toBe(expected);
  });
});
