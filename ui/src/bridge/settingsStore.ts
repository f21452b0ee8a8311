// A handle on the settings store file shared with the backend, over the store plug-in's
// commands. The store is loaded on the handle's first use; every later call waits for that one
// load (and fails with its error if it failed). Every write by the page is a set then a save.

import type { BackendBridge } from "./bridge";
import { invokeCommand } from "./commands";

export const SETTINGS_FILE = "thumbdeck-settings.json";

export class SettingsStore {
  private resourceId: Promise<number> | null = null;

  constructor(
    private readonly bridge: BackendBridge,
    private readonly path: string = SETTINGS_FILE,
  ) {}

  /** The key's value, or undefined when the store does not hold the key. */
  async get<T = unknown>(key: string): Promise<T | undefined> {
    const rid = await this.load();
    const [value, exists] = await invokeCommand(this.bridge, "plugin:store|get", { rid, key });
    return exists ? (value as T) : undefined;
  }

  async set(key: string, value: unknown): Promise<void> {
    const rid = await this.load();
    await invokeCommand(this.bridge, "plugin:store|set", { rid, key, value });
  }

  async save(): Promise<void> {
    const rid = await this.load();
    await invokeCommand(this.bridge, "plugin:store|save", { rid });
  }

  private load(): Promise<number> {
    this.resourceId ??= invokeCommand(this.bridge, "plugin:store|load", { path: this.path });
    return this.resourceId;
  }
}
