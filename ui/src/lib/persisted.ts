// The interface's persisted values: the settings store first; page storage (the web view's
// per-origin local storage) for a value only when a store call for it fails. A failing page
// storage is ignored. The page writes only its own keys.

import type { SettingsStore } from "../bridge";

/** Page storage keys, each the fallback (or legacy source) of one value. */
export const PAGE_KEYS = Object.freeze({
  aiSettings: "thumbdeck-ai-settings",
  appState: "thumbdeck-app-state",
  localTelemetry: "thumbdeck-local-telemetry",
  voiceLockEducation: "thumbdeck-voice-lock-education",
});

export type PageStorage = Pick<Storage, "getItem" | "setItem">;

function defaultStorage(): PageStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** Reads page storage's JSON text; absent, unreadable or broken gives undefined. */
export function readPage<T>(key: string, storage = defaultStorage()): T | undefined {
  try {
    const text = storage?.getItem(key);
    return text === null || text === undefined ? undefined : (JSON.parse(text) as T);
  } catch {
    return undefined;
  }
}

export function writePage(key: string, value: unknown, storage = defaultStorage()): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // Page storage is the last resort; when it fails too there is nothing left to try.
  }
}

/**
 * The store's value for `key`; when the store call fails, the value kept in page storage
 * under `pageKey` (read through `fromPage`).
 */
export async function readPersisted<T>(
  store: SettingsStore,
  key: string,
  pageKey: string,
  fromPage: (stored: unknown) => T | undefined = (stored) => stored as T | undefined,
  storage = defaultStorage(),
): Promise<T | undefined> {
  try {
    return await store.get<T>(key);
  } catch {
    return fromPage(readPage(pageKey, storage));
  }
}

/** Writes `key` (set, then save); when that fails, keeps the value in page storage instead. */
export async function writePersisted(
  store: SettingsStore,
  key: string,
  value: unknown,
  pageKey: string,
  toPage: (value: unknown) => unknown = (v) => v,
  storage = defaultStorage(),
): Promise<"store" | "page"> {
  try {
    await store.set(key, value);
    await store.save();
    return "store";
  } catch {
    writePage(pageKey, toPage(value), storage);
    return "page";
  }
}
