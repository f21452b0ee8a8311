// The page's side of dictation: asks the backend whether capture works, starts and stops the
// speech helper, and keeps the helper's partial and final transcripts and the recognizer it says
// it runs. A stop resolves with the utterance once the helper ends it (final, stopped, denied,
// unavailable) or after 4000 ms with whatever arrived so far.

import { type BackendBridge, type Unsubscribe, invokeCommand } from "../../bridge";
import { type Logger, logger as defaultLogger } from "../../lib/logger";
import { type Store, createStore } from "../../lib/store";

export const STOP_TIMEOUT_MS = 4000;
export const DENIED_MESSAGE =
  "Microphone or speech access denied. Enable it for Thumbdeck in System Settings > Privacy & Security.";
export const UNAVAILABLE_MESSAGE =
  "Voice dictation is unavailable. Enable Microphone and Speech Recognition for Thumbdeck in System Settings > Privacy & Security.";
export const COMING_SOON_MESSAGE =
  "Voice dictation is coming soon on this platform. Gamepad mappings work now.";

export type PermissionStatus = "prompt" | "granted" | "denied" | "unsupported";

export interface SpeechCaptureState {
  isSupported: boolean;
  permissionStatus: PermissionStatus;
  isListening: boolean;
  isSpeaking: boolean;
  finalTranscript: string;
  interimTranscript: string;
  error: string | null;
  /** The recognizer the helper last said it runs, or null before it has said so. */
  recognizer: RecognizerReport | null;
}

/** A "recognizer" message: "pocketsphinx", a catalogue model's id or "custom", and when it came. */
export interface RecognizerReport {
  model: string;
  /** The page's clock (`Date.now` unless a test gives another) when the message arrived. */
  at: number;
}

export const INITIAL_SPEECH_STATE: SpeechCaptureState = Object.freeze({
  isSupported: false,
  permissionStatus: "prompt",
  isListening: false,
  isSpeaking: false,
  finalTranscript: "",
  interimTranscript: "",
  error: null,
  recognizer: null,
});

export const transcriptOf = (s: SpeechCaptureState): string =>
  s.finalTranscript + s.interimTranscript;

export function capabilityOf(s: SpeechCaptureState): "supported" | "unsupported" {
  return !s.isSupported || s.permissionStatus === "unsupported" ? "unsupported" : "supported";
}

export function capabilityMessageOf(s: SpeechCaptureState): string | null {
  if (capabilityOf(s) === "supported") return null;
  return s.isSupported ? UNAVAILABLE_MESSAGE : COMING_SOON_MESSAGE;
}

/** Timers the capture uses; tests pass a fake clock. */
export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

interface StopRequest {
  resolve: (text: string) => void;
  timer: unknown;
}

function messageText(error: unknown, fallback: string): string {
  return typeof error === "string" ? error : fallback;
}

export class SpeechCapture {
  private readonly store: Store<SpeechCaptureState> = createStore(INITIAL_SPEECH_STATE);
  private capabilityAnswer = false;
  private finalText = "";
  private partialText = "";
  private stopRequests: StopRequest[] = [];
  private unsubscribe: Unsubscribe | null = null;
  private disposed = false;
  private generation = 0;

  constructor(
    private readonly bridge: BackendBridge,
    private readonly timers: Timers = realTimers,
    private readonly log: Logger = defaultLogger,
    private readonly now: () => number = Date.now,
  ) {}

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  getSnapshot = (): SpeechCaptureState => this.store.getSnapshot();

  /** Asks for the capability once and listens to the helper's messages. */
  async start(): Promise<void> {
    // A start after dispose (React mounts effects twice in development) subscribes anew; a
    // subscription that resolves after a later start or a dispose is dropped at once.
    const generation = ++this.generation;
    this.disposed = false;
    const unsubscribe = await this.bridge
      .listen("dictation:message", (payload) => this.handleMessage(payload))
      .catch(() => null);
    if (this.disposed || generation !== this.generation) unsubscribe?.();
    else this.unsubscribe = unsubscribe;
    let supported: boolean;
    try {
      supported = (await invokeCommand(this.bridge, "dictation_capability")) === true;
    } catch {
      supported = false;
    }
    this.capabilityAnswer = supported;
    this.update({ isSupported: supported });
  }

  dispose(): void {
    this.disposed = true;
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  async startListening(): Promise<void> {
    if (!this.capabilityAnswer) return;
    this.finalText = "";
    this.partialText = "";
    this.update({ error: null, finalTranscript: "", interimTranscript: "" });
    try {
      await invokeCommand(this.bridge, "start_dictation");
    } catch (error) {
      this.update({ error: messageText(error, "Failed to start dictation") });
    }
  }

  stopListening(): Promise<string> {
    if (!this.capabilityAnswer) return Promise.resolve("");
    return new Promise<string>((resolve) => {
      const request: StopRequest = { resolve, timer: null };
      request.timer = this.timers.setTimeout(() => {
        this.stopRequests = this.stopRequests.filter((r) => r !== request);
        resolve(this.finalText || this.partialText);
      }, STOP_TIMEOUT_MS);
      this.stopRequests.push(request);
      invokeCommand(this.bridge, "stop_dictation").catch((error: unknown) => {
        this.update({ error: messageText(error, "Failed to stop dictation") });
      });
    });
  }

  clearTranscript(): void {
    this.finalText = "";
    this.partialText = "";
    this.update({ finalTranscript: "", interimTranscript: "", error: null });
  }

  async requestPermission(): Promise<PermissionStatus> {
    if (!this.capabilityAnswer) return "unsupported";
    const held = this.store.getSnapshot().permissionStatus;
    await invokeCommand(this.bridge, "start_dictation").catch(() => undefined);
    await invokeCommand(this.bridge, "stop_dictation").catch(() => undefined);
    return held;
  }

  /** One "dictation:message" payload: a text holding one helper message. */
  handleMessage(payload: unknown): void {
    let message: Record<string, unknown>;
    try {
      const parsed: unknown = typeof payload === "string" ? JSON.parse(payload) : payload;
      if (parsed === null || typeof parsed !== "object") return;
      message = parsed as Record<string, unknown>;
    } catch {
      return;
    }
    const text = typeof message.text === "string" ? message.text : "";
    switch (message.type) {
      case "status":
        this.handleStatus(message.state);
        return;
      case "partial":
        this.partialText = text;
        this.update({ interimTranscript: text, isSpeaking: true });
        return;
      case "final":
        this.finalText = text;
        this.partialText = "";
        this.update({
          interimTranscript: "",
          finalTranscript: text,
          isSpeaking: false,
          isListening: false,
        });
        this.resolveStops(this.finalText);
        return;
      case "recognizer":
        if (typeof message.model === "string" && message.model !== "") {
          this.update({ recognizer: { model: message.model, at: this.now() } });
        }
        return;
      case "error": {
        const detail = typeof message.message === "string" ? message.message : undefined;
        this.log.error("🎤 dictation error:", detail);
        this.update({ error: detail || "Dictation error" });
        return;
      }
    }
  }

  private handleStatus(state: unknown): void {
    switch (state) {
      case "listening":
        this.update({ permissionStatus: "granted", isListening: true, error: null });
        return;
      case "stopped":
        this.update({ isListening: false, isSpeaking: false });
        this.resolveStops(this.finalText || this.partialText);
        return;
      case "denied":
        this.update({
          permissionStatus: "denied",
          isListening: false,
          isSpeaking: false,
          error: DENIED_MESSAGE,
        });
        this.resolveStops(this.finalText || this.partialText);
        return;
      case "unavailable":
        this.update({ permissionStatus: "unsupported", isListening: false, isSpeaking: false });
        this.resolveStops("");
        return;
    }
  }

  private resolveStops(text: string): void {
    const pending = this.stopRequests;
    this.stopRequests = [];
    for (const request of pending) {
      this.timers.clearTimeout(request.timer);
      request.resolve(text);
    }
  }

  private update(patch: Partial<SpeechCaptureState>): void {
    this.store.update(patch);
  }
}
