// The records that cross the bridge, in the shape the backend sends them, and what the page
// builds on them. The records themselves are generated from the backend's descriptions
// (commands.generated.ts); every view imports them from here.

import type { ControllerState, TerminalVariantId, WindowContext } from "./commands.generated";

export type {
  ActionEvent,
  AdapterModeId,
  AdapterStatus,
  ControllerState,
  EngineStateSnapshot,
  InputPath,
  InputPathSetting,
  SpeechModel,
  SpeechModelState,
  SystemSettings,
  TerminalVariantId,
  WindowContext,
} from "./commands.generated";

/** The four tool profiles, in the order the interface lists them. */
export const PROFILE_IDS = ["claude", "gemini", "codex", "terminal"] as const;
export type ProfileId = (typeof PROFILE_IDS)[number];

export const TERMINAL_VARIANT_IDS = [
  "unknown",
  "zsh",
  "bash",
  "powershell",
] as const satisfies readonly TerminalVariantId[];

export type LayerId = "base" | "command";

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

export const INITIAL_WINDOW_CONTEXT: WindowContext = Object.freeze({
  app_name: "Unknown",
  window_title: "",
  file_name: null,
  file_extension: null,
  app_id: "unknown",
});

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
export const KNOWN_EVENTS = [
  "dictation:message",
  "store://change",
  ENGINE_STATE_EVENT,
  "speech-model:changed",
] as const;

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
