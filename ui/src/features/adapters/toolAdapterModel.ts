// The page's view of the tool adapters: the statuses the backend reports, read once when the
// page starts, again after an install, repair or restore succeeds, and when the user asks for a
// refresh. The backend remembers each tool's answer until its executable changes; only the
// user's refresh makes it run every tool again. The model lives as long as the page, because
// the controller view shows each profile's adapter mode too.

import {
  type AdapterStatus,
  type BackendBridge,
  errorCode,
  errorText,
  invokeCommand,
} from "../../bridge";
import { type Logger, logger as defaultLogger } from "../../lib/logger";
import { type Store, createStore } from "../../lib/store";

export type { AdapterStatus };

export interface ToolAdapterState {
  statuses: AdapterStatus[];
  isLoading: boolean;
  pendingProfile: string | null;
  error: string | null;
}

export type AdapterOperation = "install" | "repair" | "restore";

/** Usage event names an operation's outcome is counted under. */
export type AdapterOutcomeEvent =
  | `adapter_${AdapterOperation}_success`
  | `adapter_${AdapterOperation}_failure`
  | "adapter_conflict";

export const INITIAL_TOOL_ADAPTER_STATE: ToolAdapterState = Object.freeze({
  statuses: [],
  isLoading: true,
  pendingProfile: null,
  error: null,
});

const COMMANDS = {
  install: "install_tool_adapter",
  repair: "repair_tool_adapter",
  restore: "restore_tool_adapter",
} as const satisfies Record<AdapterOperation, string>;

/** The event a failed operation counts: a conflict (by its code) wins over the failure. */
export function failureEvent(operation: AdapterOperation, error: unknown): AdapterOutcomeEvent {
  return errorCode(error) === "conflict" ? "adapter_conflict" : `adapter_${operation}_failure`;
}

/**
 * The adapter mode to show for a profile: its own status's mode, read from the tool's files,
 * so an install through the page shows at once; the engine's mode only while there is none.
 */
export function adapterModeFor(
  statuses: readonly AdapterStatus[],
  profile: string,
  engineMode: "native" | "optimized",
): "native" | "optimized" {
  return statuses.find((status) => status.profile === profile)?.mode ?? engineMode;
}

export class ToolAdapterModel {
  private readonly store: Store<ToolAdapterState> = createStore(INITIAL_TOOL_ADAPTER_STATE);
  private disposed = false;

  constructor(
    private readonly bridge: BackendBridge,
    private readonly countOutcome: (event: AdapterOutcomeEvent) => void = () => {},
    private readonly log: Logger = defaultLogger,
  ) {}

  getSnapshot = (): ToolAdapterState => this.store.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  /** Drops every answer that arrives after the page is gone. */
  dispose(): void {
    this.disposed = true;
  }

  /**
   * Reads the statuses. With `probe` the backend runs every tool again instead of answering
   * from what it remembers (the Refresh button); the page's own reads leave it out.
   */
  async refresh(probe = false): Promise<void> {
    try {
      const statuses = await (probe
        ? invokeCommand(this.bridge, "get_tool_adapter_statuses", { refresh: true })
        : invokeCommand(this.bridge, "get_tool_adapter_statuses"));
      this.update({ statuses: Array.isArray(statuses) ? statuses : [], error: null });
    } catch (error) {
      this.log.error("Failed to read tool adapter status:", error);
      this.update({ error: errorText(error) });
    } finally {
      this.update({ isLoading: false });
    }
  }

  install = (profile: string): Promise<void> => this.run("install", profile);
  repair = (profile: string): Promise<void> => this.run("repair", profile);
  restore = (profile: string): Promise<void> => this.run("restore", profile);

  private async run(operation: AdapterOperation, profile: string): Promise<void> {
    this.update({ pendingProfile: profile, error: null });
    try {
      let failed: unknown = undefined;
      let ok = true;
      try {
        await invokeCommand(this.bridge, COMMANDS[operation], { profileId: profile });
      } catch (error) {
        ok = false;
        failed = error;
      }
      if (ok) {
        this.countOutcome(`adapter_${operation}_success`);
        await this.refresh();
      } else {
        const text = errorText(failed);
        this.log.error(`Failed to update ${profile} adapter:`, failed);
        this.update({ error: text });
        this.countOutcome(failureEvent(operation, failed));
      }
    } finally {
      this.update({ pendingProfile: null });
    }
  }

  private update(patch: Partial<ToolAdapterState>): void {
    if (this.disposed) return;
    this.store.update(patch);
  }
}

export interface CardButtons {
  restore: boolean;
  repair: boolean;
  install: boolean;
  disabled: boolean;
}

/** Which of a card's buttons show, and whether they are held while its operation runs. */
export function cardButtons(status: AdapterStatus, pendingProfile: string | null): CardButtons {
  const shown = status.supported || status.installed;
  return {
    restore: shown && status.installed,
    repair: shown && status.repairable,
    install:
      shown && status.supported && status.mode !== "optimized" && status.conflicts.length === 0,
    disabled: pendingProfile === status.profile,
  };
}

/** A capability tag as shown: every hyphen becomes a space. */
export function capabilityLabel(tag: string): string {
  return tag.replaceAll("-", " ");
}
