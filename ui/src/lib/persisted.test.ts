import { describe, expect, it, vi } from "vitest";

import type { SettingsStore } from "../bridge";
import { PAGE_KEYS, type PageStorage, readPersisted, writePersisted } from "./persisted";

function memoryStorage(
  initial: Record<string, string> = {},
  failing = false,
): PageStorage & {
  data: Record<string, string>;
} {
  const data = { ...initial };
  return {
    data,
    getItem: (key) => {
      if (failing) throw new Error("storage disabled");
      return data[key] ?? null;
    },
    setItem: (key, value) => {
      if (failing) throw new Error("quota");
      data[key] = value;
    },
  };
}

function store(behaviour: { get?: unknown; fail?: "get" | "set" | "save" }): SettingsStore {
  return {
    get: vi.fn(async () => {
      if (behaviour.fail === "get") throw "store unreadable";
      return behaviour.get;
    }),
    set: vi.fn(async () => {
      if (behaviour.fail === "set") throw "store busy";
    }),
    save: vi.fn(async () => {
      if (behaviour.fail === "save") throw "disk full";
    }),
  } as unknown as SettingsStore;
}

const appState = (telemetryEnabled: boolean) => JSON.stringify({ telemetryEnabled });
const fromAppState = (stored: unknown) =>
  (stored as { telemetryEnabled?: boolean } | undefined)?.telemetryEnabled;

describe("persisted interface values", () => {
  it.each<[string, SettingsStore, PageStorage, boolean | undefined]>([
    [
      "the store's value wins over page storage",
      store({ get: false }),
      memoryStorage({ [PAGE_KEYS.appState]: appState(true) }),
      false,
    ],
    [
      "an absent store value stays absent",
      store({ get: undefined }),
      memoryStorage({ [PAGE_KEYS.appState]: appState(false) }),
      undefined,
    ],
    [
      "a failing store falls back to page storage",
      store({ fail: "get" }),
      memoryStorage({ [PAGE_KEYS.appState]: appState(false) }),
      false,
    ],
    [
      "broken page storage text reads as absent",
      store({ fail: "get" }),
      memoryStorage({ [PAGE_KEYS.appState]: "{" }),
      undefined,
    ],
    [
      "a failing page storage is ignored",
      store({ fail: "get" }),
      memoryStorage({}, true),
      undefined,
    ],
  ])("%s", async (_name, settings, storage, expected) => {
    await expect(
      readPersisted(settings, "telemetryEnabled", PAGE_KEYS.appState, fromAppState, storage),
    ).resolves.toBe(expected);
  });

  it.each([
    [undefined, "store", {}],
    ["set", "page", { [PAGE_KEYS.appState]: appState(false) }],
    ["save", "page", { [PAGE_KEYS.appState]: appState(false) }],
  ] as const)("a write with the store failing at %s lands in %s", async (fail, where, expected) => {
    const storage = memoryStorage();
    const settings = store({ fail });
    const result = await writePersisted(
      settings,
      "telemetryEnabled",
      false,
      PAGE_KEYS.appState,
      (value) => ({ telemetryEnabled: value }),
      storage,
    );
    expect(result).toBe(where);
    expect(storage.data).toEqual(expected);
    expect(settings.set).toHaveBeenCalledWith("telemetryEnabled", false);
  });

  it("survives a failing page storage on write", async () => {
    await expect(
      writePersisted(store({ fail: "set" }), "k", 1, "page-k", undefined, memoryStorage({}, true)),
    ).resolves.toBe("page");
  });
});
