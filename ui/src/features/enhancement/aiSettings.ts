// The AI enhancement settings: a record in the settings store (switch, model) and the user's API
// key, which lives only in the system credential store (reached through backend commands) and in
// memory. Every setter writes through at once.

import {
  type BackendBridge,
  type SettingsStore,
  type WebClient,
  errorText,
  invokeCommand,
  webRequest,
} from "../../bridge";
import { AI_PROVIDER_CONFIG, type AiProviderConfig } from "../../lib/config";
import { type Logger, logger as defaultLogger } from "../../lib/logger";
import { PAGE_KEYS, type PageStorage } from "../../lib/persisted";
import { type Store, createStore } from "../../lib/store";
import { providerError } from "./pipeline";

export const AI_SETTINGS_KEY = "aiSettings";
export const API_KEY_PREFIX = "AIza";

/** Backend commands of the credential store holding the one API key. */
export const CREDENTIAL_COMMANDS = Object.freeze({
  get: "get_ai_api_key",
  set: "set_ai_api_key",
  remove: "delete_ai_api_key",
});

export interface AiModel {
  id: string;
  name: string;
  description: string;
}

export const AI_MODELS: readonly AiModel[] = Object.freeze([
  {
    id: "gemini-3.5-flash-lite",
    name: "Gemini 3.5 Flash-Lite",
    description: "Fast and efficient - best for quick dictation",
  },
  {
    id: "gemini-3.8-flash",
    name: "Gemini 3.8 Flash",
    description: "More capable - best for complex prompts",
  },
]);
export const DEFAULT_MODEL = "gemini-3.5-flash-lite";

export interface AiSettingsRecord {
  enabled: boolean;
  keySource: "user";
  userApiKey: string;
  model: string;
  [extra: string]: unknown;
}

export const DEFAULT_AI_SETTINGS: AiSettingsRecord = Object.freeze({
  enabled: false,
  keySource: "user",
  userApiKey: "",
  model: DEFAULT_MODEL,
});

const KEY_FORMAT = new RegExp(`^${API_KEY_PREFIX}[A-Za-z0-9_-]{35}$`);

/** Whether `key` has the provider's key format (prefix and 35 allowed characters). */
export const isKeyFormatValid = (key: string): boolean => KEY_FORMAT.test(key);

/** Defaults fill missing fields; an unknown model becomes the default; extra fields stay. */
export function normalizeRecord(stored: unknown): AiSettingsRecord {
  const source =
    stored !== null && typeof stored === "object" && !Array.isArray(stored)
      ? (stored as Record<string, unknown>)
      : {};
  const record: AiSettingsRecord = { ...DEFAULT_AI_SETTINGS, ...source, keySource: "user" };
  record.enabled = typeof source.enabled === "boolean" ? source.enabled : false;
  record.userApiKey = typeof source.userApiKey === "string" ? source.userApiKey : "";
  if (!AI_MODELS.some((m) => m.id === record.model)) record.model = DEFAULT_MODEL;
  return record;
}

export interface AiSettingsState {
  record: AiSettingsRecord;
  apiKey: string;
  isLoading: boolean;
  isValidating: boolean;
  validationError: string | null;
  /** Why no key could be read from the credential store, in one line; null when it could. */
  keyStoreProblem: string | null;
  /** The provider refused the current key at its last check (cleared by an edit). */
  keyRejected: boolean;
}

/**
 * What is known of the key: none, not in the provider's format, refused by the provider, not
 * checked since it was entered, or accepted by the provider's check. The record keeps
 * `keyChecked` (an extra field) so an accepted key stays accepted across restarts.
 */
export type KeyStatus = "none" | "malformed" | "rejected" | "unchecked" | "valid";

export function keyStatusOf(s: AiSettingsState): KeyStatus {
  if (s.apiKey === "") return "none";
  if (!isKeyFormatValid(s.apiKey)) return "malformed";
  if (s.keyRejected) return "rejected";
  return s.record.keyChecked === true ? "valid" : "unchecked";
}

/**
 * Enhancement runs with an enabled record and a key that may work: one that cannot (wrong
 * format, refused by the provider) would fail every request, so the text is typed as spoken.
 */
export const isConfigured = (s: AiSettingsState): boolean => {
  const status = keyStatusOf(s);
  return s.record.enabled && (status === "unchecked" || status === "valid");
};

/** Only a successful check earns "Validated" and "connected". */
export const isValidated = (s: AiSettingsState): boolean =>
  isConfigured(s) && keyStatusOf(s) === "valid";

export interface AiSettingsDeps {
  web?: WebClient;
  provider?: AiProviderConfig;
  storage?: PageStorage | null;
  log?: Logger;
}

function defaultStorage(): PageStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

type StorageWithRemove = PageStorage & Partial<Pick<Storage, "removeItem">>;

export class AiSettingsModel {
  private readonly current: Store<AiSettingsState> = createStore<AiSettingsState>({
    record: DEFAULT_AI_SETTINGS,
    apiKey: "",
    isLoading: true,
    isValidating: false,
    validationError: null,
    keyStoreProblem: null,
    keyRejected: false,
  });
  private readonly web: WebClient;
  private readonly provider: AiProviderConfig;
  private readonly storage: StorageWithRemove | null;
  private readonly log: Logger;

  constructor(
    private readonly bridge: BackendBridge,
    private readonly store: SettingsStore,
    deps: AiSettingsDeps = {},
  ) {
    this.web = deps.web ?? webRequest;
    this.provider = deps.provider ?? AI_PROVIDER_CONFIG;
    this.storage = deps.storage === undefined ? defaultStorage() : deps.storage;
    this.log = deps.log ?? defaultLogger;
  }

  subscribe = (listener: () => void): (() => void) => this.current.subscribe(listener);

  getSnapshot = (): AiSettingsState => this.current.getSnapshot();

  private get state(): AiSettingsState {
    return this.current.getSnapshot();
  }

  async load(): Promise<void> {
    try {
      await this.loadFromStore();
    } catch (error) {
      this.log.log("Store unavailable, falling back to localStorage:", error);
      try {
        await this.loadFromPage();
      } catch (inner) {
        this.log.error("Failed to load persisted app state:", inner);
      }
    }
    this.update({ isLoading: false });
  }

  setUserApiKey(key: string): Promise<void> {
    this.update({
      apiKey: key,
      record: { ...this.state.record, enabled: key !== "", keyChecked: false },
      validationError: null,
      keyRejected: false,
    });
    return Promise.all([this.save(), this.writeKey(key)]).then(() => undefined);
  }

  setModel(id: string): Promise<void> {
    this.update({ record: { ...this.state.record, model: id } });
    return this.save();
  }

  setEnabled(enabled: boolean): Promise<void> {
    this.update({ record: { ...this.state.record, enabled } });
    return this.save();
  }

  async clearSettings(): Promise<void> {
    this.update({
      record: { ...DEFAULT_AI_SETTINGS },
      apiKey: "",
      validationError: null,
      keyRejected: false,
    });
    await this.writeKey("");
    await this.save();
  }

  async getActiveApiKey(): Promise<string | null> {
    return this.state.apiKey !== "" ? this.state.apiKey : null;
  }

  async validateApiKey(): Promise<boolean> {
    const key = this.state.apiKey;
    if (key === "") {
      this.update({ validationError: "Please enter an API key" });
      return false;
    }
    this.update({ isValidating: true, validationError: null });
    try {
      if (!isKeyFormatValid(key)) {
        this.update({
          validationError: `Invalid API key format. Should start with '${API_KEY_PREFIX}'`,
        });
        return false;
      }
      const response = await this.web(`${this.provider.baseUrl}/v1beta/models`, {
        method: "GET",
        // The key travels in a header, never in the address: addresses end up in logs.
        headers: { "x-goog-api-key": key },
        timeoutMs: this.provider.validationTimeoutMs,
      });
      if (!response.ok) {
        const refused = response.status >= 400 && response.status < 500;
        if (refused && this.state.record.keyChecked === true) {
          this.update({ record: { ...this.state.record, keyChecked: false } });
          await this.save();
        }
        this.update({
          validationError: providerError(response.status, response.text),
          keyRejected: refused,
        });
        return false;
      }
      this.update({
        record: { ...this.state.record, enabled: true, keyChecked: true },
        keyRejected: false,
      });
      await this.save();
      return true;
    } catch (error) {
      this.update({
        validationError:
          error instanceof Error && error.message ? error.message : "Failed to validate API key",
      });
      return false;
    } finally {
      this.update({ isValidating: false });
    }
  }

  // --- loading -------------------------------------------------------------------------------

  private async loadFromStore(): Promise<void> {
    const stored = await this.store.get<unknown>(AI_SETTINGS_KEY);
    let source = stored;
    let rewrite = stored === undefined;
    if (stored === undefined) {
      const legacy = this.readLegacy();
      if (legacy !== undefined) {
        this.log.log("Migrating AI settings from localStorage to store");
        source = legacy;
      }
    }
    const record = normalizeRecord(source);
    if (source !== undefined && (source as { model?: unknown }).model !== record.model) {
      rewrite = true;
    }
    if (await this.takeKey(record)) rewrite = true;
    this.update({ record });
    if (rewrite) {
      await this.store.set(AI_SETTINGS_KEY, record);
      await this.store.save();
    }
    try {
      this.storage?.removeItem?.(PAGE_KEYS.aiSettings);
    } catch {
      // Removing the legacy copy is best effort.
    }
  }

  private async loadFromPage(): Promise<void> {
    const record = normalizeRecord(this.readLegacy());
    await this.takeKey(record);
    this.update({ record });
    try {
      this.storage?.setItem(PAGE_KEYS.aiSettings, JSON.stringify(record));
    } catch (error) {
      this.log.error("Failed to persist fallback AI settings:", error);
    }
  }

  private readLegacy(): Record<string, unknown> | undefined {
    const text = this.readPageText();
    if (text === null) return undefined;
    try {
      const parsed: unknown = JSON.parse(text);
      if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed)) {
        return parsed as Record<string, unknown>;
      }
    } catch (error) {
      this.log.log("Failed to read legacy AI settings:", error);
    }
    return undefined;
  }

  private readPageText(): string | null {
    try {
      return this.storage?.getItem(PAGE_KEYS.aiSettings) ?? null;
    } catch {
      return null;
    }
  }

  /**
   * Moves a key still held in the record into the credential store (emptying the field), or
   * reads the stored key. True when the record's key field was emptied.
   */
  private async takeKey(record: AiSettingsRecord): Promise<boolean> {
    if (record.userApiKey !== "") {
      const key = record.userApiKey;
      record.userApiKey = "";
      this.update({ apiKey: key });
      await this.writeKey(key);
      return true;
    }
    try {
      const key = await invokeCommand(this.bridge, CREDENTIAL_COMMANDS.get);
      this.update({ apiKey: typeof key === "string" ? key : "", keyStoreProblem: null });
    } catch (error) {
      this.update({ apiKey: "", keyStoreProblem: errorText(error) });
    }
    return false;
  }

  // --- writing -------------------------------------------------------------------------------

  private async writeKey(key: string): Promise<void> {
    try {
      if (key === "") await invokeCommand(this.bridge, CREDENTIAL_COMMANDS.remove);
      else await invokeCommand(this.bridge, CREDENTIAL_COMMANDS.set, { key });
      this.update({ keyStoreProblem: null });
    } catch (error) {
      // The key stays in memory for this page load only; never written anywhere else.
      this.update({ keyStoreProblem: errorText(error) });
    }
  }

  private async save(): Promise<void> {
    // The key never goes into the record.
    const record = { ...this.state.record, userApiKey: "" };
    try {
      await this.store.set(AI_SETTINGS_KEY, record);
      await this.store.save();
    } catch (error) {
      this.log.log("Store write failed, using localStorage fallback:", error);
      try {
        this.storage?.setItem(PAGE_KEYS.aiSettings, JSON.stringify(record));
      } catch (inner) {
        this.log.error("Failed to save AI settings:", inner);
      }
    }
  }

  private update(patch: Partial<AiSettingsState>): void {
    this.current.update(patch);
  }
}
