// The page's copy of the mapping engine's settings. Every record the backend returns replaces
// the copy whole; failures are logged, kept as `error`, and leave the previous values shown.

import {
  type AdapterModeId,
  type ArgsParameter,
  type BackendBridge,
  type CommandArgMap,
  ENGINE_STATE_EVENT,
  type EngineStateSnapshot,
  PROFILE_IDS,
  type ProfileId,
  TERMINAL_VARIANT_IDS,
  type TerminalVariantId,
  type Unsubscribe,
  errorText,
  invokeCommand,
} from "../../bridge";
import { type Logger, logger as defaultLogger } from "../../lib/logger";
import { normalizeProfileId } from "../../lib/profiles";
import { type Store, createStore } from "../../lib/store";

/** The commands that answer with the engine's snapshot. */
type EngineCommand =
  | "get_engine_state"
  | "set_engine_enabled"
  | "set_active_profile"
  | "set_automatic_profile"
  | "set_terminal_variant";

export interface EngineControlState {
  enabled: boolean;
  activeProfile: ProfileId;
  activeAdapterMode: AdapterModeId;
  terminalVariant: TerminalVariantId;
  availableProfiles: ProfileId[];
  /** The profile follows the focused terminal; the active profile and variant are detected. */
  automaticProfile: boolean;
  /** The shell the user chose, as the settings file keeps it: in effect where none is detected. */
  savedTerminalVariant: TerminalVariantId;
  isReady: boolean;
  error: string | null;
}

export const INITIAL_ENGINE_CONTROL: EngineControlState = Object.freeze({
  enabled: true,
  activeProfile: "claude",
  activeAdapterMode: "native",
  terminalVariant: "unknown",
  availableProfiles: [...PROFILE_IDS],
  automaticProfile: true,
  savedTerminalVariant: "unknown",
  isReady: false,
  error: null,
});

const isVariant = (text: unknown): text is TerminalVariantId =>
  (TERMINAL_VARIANT_IDS as readonly unknown[]).includes(text);

/**
 * Reads a snapshot as the page keeps it: unknown profile ids become claude, unknown variants
 * "unknown"; a snapshot without the saved variant (an older backend) has its variant in effect
 * taken for it.
 */
export function readSnapshot(
  snapshot: EngineStateSnapshot,
): Omit<EngineControlState, "isReady" | "error"> {
  const variant = isVariant(snapshot.terminalVariant) ? snapshot.terminalVariant : "unknown";
  const saved = snapshot.savedTerminalVariant;
  return {
    enabled: snapshot.enabled !== false,
    activeProfile: normalizeProfileId(snapshot.activeProfile),
    activeAdapterMode: snapshot.activeAdapterMode === "optimized" ? "optimized" : "native",
    terminalVariant: variant,
    availableProfiles: Array.isArray(snapshot.availableProfiles)
      ? snapshot.availableProfiles.map(normalizeProfileId)
      : [...PROFILE_IDS],
    automaticProfile: snapshot.automaticProfile === true,
    savedTerminalVariant: saved === undefined ? variant : isVariant(saved) ? saved : "unknown",
  };
}

/**
 * The shell found in the focused terminal while Automatic has it in effect, or null when the
 * saved choice is what applies: Automatic off, a coding tool in the terminal, or no shell found.
 */
export function detectedShell(
  state: Pick<EngineControlState, "automaticProfile" | "activeProfile" | "terminalVariant">,
): TerminalVariantId | null {
  const found = state.automaticProfile && state.activeProfile === "terminal";
  return found && state.terminalVariant !== "unknown" ? state.terminalVariant : null;
}

export class EngineControl {
  private readonly store: Store<EngineControlState> = createStore(INITIAL_ENGINE_CONTROL);
  private loading: Promise<void> | null = null;

  constructor(
    private readonly bridge: BackendBridge,
    private readonly log: Logger = defaultLogger,
  ) {}

  getSnapshot = (): EngineControlState => this.store.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  /** Reads the engine state once per page; later calls share the first read. */
  load(): Promise<void> {
    this.loading ??= this.run(
      "get_engine_state",
      {},
      "🎮 Failed to read mapping engine state:",
    ).finally(() => this.update({ isReady: true }));
    return this.loading;
  }

  setEnabled(enabled: boolean): Promise<void> {
    return this.run("set_engine_enabled", { enabled }, "🎮 Failed to set engine enabled:");
  }

  toggleEnabled(): Promise<void> {
    return this.setEnabled(!this.store.getSnapshot().enabled);
  }

  setActiveProfile(profileId: ProfileId): Promise<void> {
    return this.run("set_active_profile", { profileId }, "🎮 Failed to set active profile:");
  }

  /** Automatic on (the profile follows the focused terminal) or off (pinned as it is). */
  setAutomaticProfile(enabled: boolean): Promise<void> {
    return this.run(
      "set_automatic_profile",
      { enabled },
      "🎮 Failed to set the automatic profile:",
    );
  }

  /** Takes each snapshot the backend sends when the focused terminal changes what is in effect. */
  follow(): Promise<Unsubscribe> {
    return this.bridge.listen(ENGINE_STATE_EVENT, (payload) => {
      if (payload && typeof payload === "object") {
        this.update({ ...readSnapshot(payload as EngineStateSnapshot), error: null });
      }
    });
  }

  setTerminalVariant(variantId: TerminalVariantId): Promise<void> {
    return this.run("set_terminal_variant", { variantId }, "🎮 Failed to set terminal variant:");
  }

  private async run<K extends EngineCommand>(
    cmd: K,
    args: CommandArgMap[K],
    failure: string,
  ): Promise<void> {
    try {
      const snapshot = await invokeCommand(this.bridge, cmd, ...([args] as ArgsParameter<K>));
      this.update({ ...readSnapshot(snapshot), error: null });
    } catch (error) {
      this.log.error(failure, error);
      this.update({ error: errorText(error) });
    }
  }

  private update(patch: Partial<EngineControlState>): void {
    this.store.update(patch);
  }
}
