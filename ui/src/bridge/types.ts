// The records that cross the bridge, in the shape the backend sends them. This is their only
// home: every view imports them from here.

/** The four tool profiles, in the order the interface lists them. */
export const PROFILE_IDS = ["claude", "gemini", "codex", "terminal"] as const;
export type ProfileId = (typeof PROFILE_IDS)[number];

export const TERMINAL_VARIANT_IDS = ["unknown", "zsh", "bash", "powershell"] as const;
export type TerminalVariantId = (typeof TERMINAL_VARIANT_IDS)[number];

export type AdapterModeId = "native" | "optimized";
export type LayerId = "base" | "command";

/** One entry of the engine's action log (camel-case keys, as sent). */
export interface ActionEvent {
  sequence: number;
  semanticAction: string;
  available: boolean;
  unavailableReason: string | null;
  profile: string;
  adapterMode: string;
  layer: string;
}

/** The engine's published snapshot, as `get_controller_state` returns it (snake-case keys). */
export interface ControllerState {
  connected: boolean;
  name: string;
  battery: number | null;
  buttons: Record<string, boolean>;
  axes: Record<string, number | null>;
  layer_active: boolean;
  interrupt_hold_progress: number;
  action_sequence: number;
  last_action: string | null;
  last_action_available: boolean;
  last_action_unavailable_reason: string | null;
  action_events: ActionEvent[];
}

export const INITIAL_CONTROLLER_STATE: ControllerState = Object.freeze({
  connected: false,
  name: "No controller",
  battery: null,
  buttons: {},
  axes: {},
  layer_active: false,
  interrupt_hold_progress: 0,
  action_sequence: 0,
  last_action: null,
  last_action_available: false,
  last_action_unavailable_reason: null,
  action_events: [],
});

/** What every engine command returns. */
export interface EngineStateSnapshot {
  enabled: boolean;
  activeProfile: string;
  activeAdapterMode: AdapterModeId;
  terminalVariant: TerminalVariantId;
  availableProfiles: string[];
  /** Whether the profile and shell follow the focused terminal (absent from older backends). */
  automaticProfile?: boolean;
}

/**
 * The settings dialog's input and system settings, as `get_system_settings` and its setters
 * return them: whole percentages the engine applies, whether the login autostart entry exists,
 * and whether the window starts hidden.
 */
export interface SystemSettings {
  stickDeadzone: number;
  triggerThreshold: number;
  launchOnStartup: boolean;
  startMinimized: boolean;
  /** The input path chosen for the next start (`set_input_path`). */
  inputPath?: InputPathSetting;
}

/** A stored choice of input path; automatic lets the backend pick for the desktop. */
export type InputPathSetting = "automatic" | "x11" | "wayland" | "uinput";

/** The frontmost application and window, as `get_window_context` returns it. */
export interface WindowContext {
  app_name: string;
  window_title: string;
  file_name: string | null;
  file_extension: string | null;
  app_id: string;
  /** What runs in the window when it is a terminal ("claude in xterm"). */
  detected?: string | null;
  /** Why the record is unknown when the desktop never says which window is focused. */
  reason?: string | null;
}

export const INITIAL_WINDOW_CONTEXT: WindowContext = Object.freeze({
  app_name: "Unknown",
  window_title: "",
  file_name: null,
  file_extension: null,
  app_id: "unknown",
});

/** How keys reach other applications on this desktop (`get_input_path`). */
export interface InputPath {
  path: "none" | "x11" | "wayland-virtual-keyboard" | "uinput";
  label: string;
  /** Why the path does not work, with the fix; null when it works. */
  error: string | null;
  /** Why the focused window cannot be known here; null when it can. */
  windowContext: string | null;
}

/** One tool's adapter, as the tool adapter commands return it. */
export interface AdapterStatus {
  profile: string;
  mode: "native" | "optimized";
  supported: boolean;
  detected: boolean;
  version: string | null;
  executablePath: string | null;
  capabilityState: string;
  capabilities: string[];
  installed: boolean;
  repairable: boolean;
  configPath: string;
  backupPath: string | null;
  preview: string[];
  conflicts: string[];
  message: string;
}

/** The reply record every command answers with; a failure may carry a stable code. */
export type ReplyRecord<T = unknown> =
  { ok: true; value: T } | { ok: false; error: string; code?: string };

/** Payload of the settings store's change event. */
export interface StoreChangePayload {
  resourceId: number;
  key: string;
  exists: boolean;
  value: unknown;
}

/** The event carrying a new snapshot when the focused terminal changes what is in effect. */
export const ENGINE_STATE_EVENT = "engine:state";

/** Events the backend emits; the HTTP transport subscribes to these from the start. */
export const KNOWN_EVENTS = ["dictation:message", "store://change", ENGINE_STATE_EVENT] as const;

export type PlatformName = "macos" | "windows" | "linux" | "unknown";

/** What the native window injects before the page's scripts run. */
export interface NativeHost {
  platform: string;
  invoke(cmd: string, args: object): Promise<string>;
  setEventHandler(handler: (event: string, payload: unknown) => void): void;
}

declare global {
  interface Window {
    __THUMBDECK_NATIVE__?: NativeHost;
  }
}
