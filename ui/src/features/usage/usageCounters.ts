// Content-free usage counts kept on this machine only: how often each event and each controller
// action happened. Nothing here is shown in the interface or sent anywhere. Increments run one
// after another through one chain so two counts never overwrite each other's read-modify-write.

import type { ActionEvent, SettingsStore } from "../../bridge";
import { logger } from "../../lib/logger";
import { PAGE_KEYS, type PageStorage, readPage, writePage } from "../../lib/persisted";
import { type Store, createStore } from "../../lib/store";

export const COUNTERS_KEY = "localTelemetryAggregates";
export const SWITCH_KEY = "telemetryEnabled";

export type UsageEvent =
  | "app_open"
  | "controller_connected"
  | "dictation_used"
  | "dictation_hold"
  | "dictation_lock"
  | "controller_action"
  | "adapter_install_success"
  | "adapter_install_failure"
  | "adapter_repair_success"
  | "adapter_repair_failure"
  | "adapter_restore_success"
  | "adapter_restore_failure"
  | "adapter_conflict";

export interface CountersRecord {
  version: 1;
  events: Record<string, number>;
  controllerActions: Record<string, number>;
}

const COUNTED_PROFILES = ["claude", "gemini", "codex", "terminal"];
const COUNTED_MODES = ["native", "optimized"];
const COUNTED_LAYERS = ["base", "command"];
const COUNTED_ACTIONS = new Set([
  "submit",
  "correct",
  "interrupt",
  "advance",
  "newline",
  "dismiss",
  "safe_recovery",
  "permission_mode",
  "cursor_up",
  "cursor_down",
  "cursor_left",
  "cursor_right",
  "word_left",
  "word_right",
  "line_start",
  "line_end",
  "previous",
  "next",
  "page_up",
  "page_down",
  "activity",
  "background",
  "review",
  "details",
  "command_menu",
  "profile_picker",
  "context",
  "shell_mode",
]);

/** Whether an action event may be counted: known profile, mode, layer and action only. */
export function isCountableAction(event: ActionEvent): boolean {
  return (
    COUNTED_PROFILES.includes(event.profile) &&
    COUNTED_MODES.includes(event.adapterMode) &&
    COUNTED_LAYERS.includes(event.layer) &&
    COUNTED_ACTIONS.has(event.semanticAction)
  );
}

/** The five values an action is counted under, nothing else of the event. */
export function actionKey(event: ActionEvent): string {
  return [
    event.profile,
    event.semanticAction,
    event.available ? "available" : "unavailable",
    event.adapterMode,
    event.layer,
  ].join("__");
}

function emptyRecord(): CountersRecord {
  return { version: 1, events: {}, controllerActions: {} };
}

function asRecord(value: unknown): CountersRecord | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as Partial<CountersRecord>;
  if (record.version !== 1) return null;
  return {
    version: 1,
    events: { ...(typeof record.events === "object" && record.events ? record.events : {}) },
    controllerActions: {
      ...(typeof record.controllerActions === "object" && record.controllerActions
        ? record.controllerActions
        : {}),
    },
  };
}

/** The record after one count (a fresh copy; the input is left as it was). */
export function increment(
  previous: CountersRecord | null,
  event: UsageEvent,
  action?: ActionEvent,
): CountersRecord {
  const next = asRecord(previous) ?? emptyRecord();
  next.events[event] = (next.events[event] ?? 0) + 1;
  if (event === "controller_action" && action) {
    const key = actionKey(action);
    next.controllerActions[key] = (next.controllerActions[key] ?? 0) + 1;
  }
  return next;
}

type StoreLike = Pick<SettingsStore, "get" | "set" | "save">;

interface CountingSwitch {
  enabled: boolean;
  loaded: boolean;
}

export class UsageCounters {
  // Whether counting is on, and whether that switch has been read yet.
  private readonly current: Store<CountingSwitch> = createStore<CountingSwitch>({
    enabled: true,
    loaded: false,
  });
  private chain: Promise<void> = Promise.resolve();

  constructor(
    private readonly store: StoreLike,
    private readonly storage: PageStorage | null = globalThis.localStorage ?? null,
  ) {}

  /** Reads the switch: from the store, or from the page's app state when the store fails. */
  async load(): Promise<void> {
    let flag: unknown;
    try {
      flag = await this.store.get<boolean>(SWITCH_KEY);
    } catch {
      flag = readPage<Record<string, unknown>>(PAGE_KEYS.appState, this.storage)?.[SWITCH_KEY];
    }
    this.current.set({ enabled: flag !== false, loaded: true });
  }

  isEnabled = (): boolean => this.current.getSnapshot().enabled;
  isLoaded = (): boolean => this.current.getSnapshot().loaded;

  subscribe = (listener: () => void): (() => void) => this.current.subscribe(listener);

  async setTelemetryEnabled(flag: boolean): Promise<void> {
    this.current.update({ enabled: flag });
    try {
      await this.store.set(SWITCH_KEY, flag);
      await this.store.save();
    } catch {
      try {
        const state = readPage<Record<string, unknown>>(PAGE_KEYS.appState, this.storage) ?? {};
        const merged = { ...(typeof state === "object" ? state : {}), [SWITCH_KEY]: flag };
        this.storage?.setItem(PAGE_KEYS.appState, JSON.stringify(merged));
      } catch (error) {
        logger.error("Failed to persist fallback state:", error);
      }
    }
  }

  /** Queues one increment; resolves when it has been written (or dropped). */
  count(event: UsageEvent, action?: ActionEvent): Promise<void> {
    if (!this.isEnabled() || !this.isLoaded()) return this.chain;
    this.chain = this.chain.then(() => this.apply(event, action)).catch(() => undefined);
    return this.chain;
  }

  private async apply(event: UsageEvent, action?: ActionEvent): Promise<void> {
    let stored: unknown;
    try {
      stored = await this.store.get(COUNTERS_KEY);
    } catch {
      stored = readPage(PAGE_KEYS.localTelemetry, this.storage);
    }
    const next = increment(asRecord(stored), event, action);
    try {
      await this.store.set(COUNTERS_KEY, next);
      await this.store.save();
    } catch {
      writePage(PAGE_KEYS.localTelemetry, next, this.storage);
    }
  }
}
