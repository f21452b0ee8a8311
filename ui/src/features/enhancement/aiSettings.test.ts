import { describe, expect, it, vi } from "vitest";

import type { BackendBridge, SettingsStore, WebRequest } from "../../bridge";
import { PAGE_KEYS } from "../../lib/persisted";
import {
  type AiSettingsState,
  AiSettingsModel,
  CREDENTIAL_COMMANDS,
  DEFAULT_AI_SETTINGS,
  DEFAULT_MODEL,
  isConfigured,
  isValidated,
  keyStatusOf,
} from "./aiSettings";

const KEY = "AIza" + "k".repeat(35);
const quiet = { log() {}, warn() {}, error() {} };

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
  };
}

interface Options {
  stored?: unknown;
  storeFails?: boolean;
  keyring?: string | null;
  keyringFails?: string;
  page?: Record<string, string>;
  web?: (
    url: string,
    request: WebRequest,
  ) => Promise<{ ok: boolean; status: number; text: string }>;
}

function setup(options: Options = {}) {
  const file = new Map<string, unknown>();
  if (options.stored !== undefined) file.set("aiSettings", options.stored);
  const store = {
    get: vi.fn(async (k: string) => {
      if (options.storeFails) throw "store gone";
      return file.get(k);
    }),
    set: vi.fn(async (k: string, v: unknown) => {
      if (options.storeFails) throw "store gone";
      file.set(k, structuredClone(v));
    }),
    save: vi.fn(async () => {}),
  } as unknown as SettingsStore & { set: ReturnType<typeof vi.fn> };
  let keyring: string | null = options.keyring ?? null;
  const bridge = {
    invoke: vi.fn(async (cmd: string, args?: { key?: string }) => {
      if (options.keyringFails) throw options.keyringFails;
      if (cmd === CREDENTIAL_COMMANDS.get) return keyring;
      if (cmd === CREDENTIAL_COMMANDS.set) keyring = args?.key ?? null;
      if (cmd === CREDENTIAL_COMMANDS.remove) keyring = null;
      return null;
    }),
  } as unknown as BackendBridge;
  const storage = memoryStorage(options.page);
  const web = vi.fn(options.web ?? (async () => ({ ok: true, status: 200, text: "{}" })));
  const model = new AiSettingsModel(bridge, store, {
    web,
    storage,
    provider: {
      baseUrl: "http://127.0.0.1:9",
      keyPageUrl: "",
      requestTimeoutMs: 30_000,
      validationTimeoutMs: 15_000,
    },
    log: quiet,
  });
  return { model, file, storage, web, store, keyring: () => keyring };
}

describe("AiSettingsModel load", () => {
  it("moves a key found in the record into the keyring and empties the field", async () => {
    const s = setup({
      stored: { enabled: true, userApiKey: KEY, model: "gemini-3.8-flash", extra: 7 },
    });
    await s.model.load();
    expect(s.keyring()).toBe(KEY);
    expect(s.file.get("aiSettings")).toEqual({
      enabled: true,
      keySource: "user",
      userApiKey: "",
      model: "gemini-3.8-flash",
      extra: 7,
    });
    expect(isConfigured(s.model.getSnapshot())).toBe(true);
  });

  it("replaces an unknown model with the default and rewrites the record", async () => {
    const s = setup({ stored: { enabled: false, model: "gpt-1" }, keyring: KEY });
    await s.model.load();
    expect(s.file.get("aiSettings")).toMatchObject({ model: DEFAULT_MODEL });
    expect(s.model.getSnapshot().apiKey).toBe(KEY);
  });

  it("migrates legacy page storage into the store and removes it", async () => {
    const s = setup({
      page: { [PAGE_KEYS.aiSettings]: JSON.stringify({ enabled: true, userApiKey: KEY }) },
    });
    await s.model.load();
    expect(s.file.get("aiSettings")).toMatchObject({ enabled: true, userApiKey: "" });
    expect(s.keyring()).toBe(KEY);
    expect(s.storage.data.has(PAGE_KEYS.aiSettings)).toBe(false);
  });

  it("falls back to page storage without ever writing the key there", async () => {
    const s = setup({
      storeFails: true,
      page: { [PAGE_KEYS.aiSettings]: JSON.stringify({ enabled: true, userApiKey: KEY }) },
    });
    await s.model.load();
    expect(s.storage.data.get(PAGE_KEYS.aiSettings)).not.toContain(KEY);
    await s.model.setModel("gemini-3.8-flash");
    expect(JSON.parse(s.storage.data.get(PAGE_KEYS.aiSettings) ?? "{}")).toMatchObject({
      model: "gemini-3.8-flash",
      userApiKey: "",
    });
    expect(s.keyring()).toBe(KEY);
  });

  it("without a reachable keyring has no key and says why", async () => {
    const s = setup({ stored: { enabled: true }, keyringFails: "No Secret Service is running" });
    await s.model.load();
    const state = s.model.getSnapshot();
    expect(state).toMatchObject({
      apiKey: "",
      keyStoreProblem: "No Secret Service is running",
      isLoading: false,
    });
    expect(isConfigured(state)).toBe(false);
  });
});

describe("AiSettingsModel edits", () => {
  it("typing a key enables at once and keeps it out of the record", async () => {
    const s = setup();
    await s.model.load();
    await s.model.setUserApiKey(KEY);
    expect(isConfigured(s.model.getSnapshot())).toBe(true);
    expect(s.keyring()).toBe(KEY);
    expect(JSON.stringify(s.file.get("aiSettings"))).not.toContain(KEY);
    await s.model.clearSettings();
    expect(s.keyring()).toBeNull();
    expect(s.file.get("aiSettings")).toMatchObject({ enabled: false, model: DEFAULT_MODEL });
  });

  const validations: Array<[string, string, Options["web"], boolean, string | null]> = [
    ["empty key", "", undefined, false, "Please enter an API key"],
    [
      "malformed key",
      "AIza-short",
      undefined,
      false,
      "Invalid API key format. Should start with 'AIza'",
    ],
    ["accepted", KEY, undefined, true, null],
    [
      "rejected with a JSON error",
      KEY,
      async () => ({ ok: false, status: 400, text: '{"error":{"message":"API key not valid."}}' }),
      false,
      "API key not valid.",
    ],
    [
      "rejected with plain text",
      KEY,
      async () => ({ ok: false, status: 500, text: "boom" }),
      false,
      "API error: 500",
    ],
    [
      "network failure",
      KEY,
      async () => Promise.reject(new Error("Failed to fetch")),
      false,
      "Failed to fetch",
    ],
    [
      "exception without a message",
      KEY,
      async () => Promise.reject({}),
      false,
      "Failed to validate API key",
    ],
  ];

  it.each(validations)("validation: %s", async (_n, key, web, valid, error) => {
    const s = setup({ web });
    await s.model.load();
    await s.model.setUserApiKey(key);
    await expect(s.model.validateApiKey()).resolves.toBe(valid);
    expect(s.model.getSnapshot()).toMatchObject({ validationError: error, isValidating: false });
    const requests = s.web.mock.calls as unknown as Array<[string, WebRequest]>;
    if (key === KEY) {
      expect(requests[0]?.[0]).toBe("http://127.0.0.1:9/v1beta/models");
      expect(requests[0]?.[1].headers).toEqual({ "x-goog-api-key": KEY });
    } else {
      expect(requests).toHaveLength(0);
    }
  });
});

describe("key status", () => {
  const KEY = "AIza" + "k".repeat(35);
  const state = (patch: Partial<AiSettingsState>, keyChecked?: boolean): AiSettingsState => ({
    record: { ...DEFAULT_AI_SETTINGS, enabled: true, ...(keyChecked ? { keyChecked } : {}) },
    apiKey: KEY,
    isLoading: false,
    isValidating: false,
    validationError: null,
    keyStoreProblem: null,
    keyRejected: false,
    ...patch,
  });
  it.each<[string, AiSettingsState, string, boolean, boolean]>([
    ["no key", state({ apiKey: "" }), "none", false, false],
    ["not a key", state({ apiKey: "not-a-key" }), "malformed", false, false],
    ["refused by the provider", state({ keyRejected: true }, true), "rejected", false, false],
    ["in the format, never checked", state({}), "unchecked", true, false],
    ["accepted by the provider", state({}, true), "valid", true, true],
    [
      "accepted but switched off",
      { ...state({}, true), record: { ...DEFAULT_AI_SETTINGS, keyChecked: true } },
      "valid",
      false,
      false,
    ],
  ])("%s", (_name, s, status, configured, validated) => {
    expect(keyStatusOf(s)).toBe(status);
    expect(isConfigured(s)).toBe(configured);
    expect(isValidated(s)).toBe(validated);
  });
});
