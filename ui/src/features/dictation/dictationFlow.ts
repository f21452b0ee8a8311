// Joins the R2 trigger to the capture: feeds presses and releases to the gesture tracker, keeps
// its one flush timer, applies its decisions, and hands each finished utterance on to be typed
// (tidied first when enhancement is configured).

import { type Logger, logger as defaultLogger } from "../../lib/logger";
import { type Store, createStore } from "../../lib/store";
import { DictationGestureTracker, type GestureDecision } from "./gestureTracker";
import { type Timers, realTimers } from "./speechCapture";

export const CLEAR_TRANSCRIPT_DELAY_MS = 500;

/** What the flow drives; `SpeechCapture` and the enhancement pipeline provide these. */
export interface CapturePort {
  startListening(): Promise<void>;
  stopListening(): Promise<string>;
  clearTranscript(): void;
}

/** The usage events dictation counts: an utterance handed on, a gesture begun, a lock. */
export type DictationUsageEvent = "dictation_used" | "dictation_hold" | "dictation_lock";

export interface UtteranceSink {
  /** Counts one dictation event in the usage statistics. */
  count(event: DictationUsageEvent): void;
  /** Whether the utterance should be enhanced before it is typed. */
  isEnhancementConfigured(): boolean;
  enhanceAndType(text: string): void;
  injectText(text: string): Promise<boolean>;
}

export interface GestureView {
  active: boolean;
  locked: boolean;
}

export class DictationFlow {
  private readonly tracker = new DictationGestureTracker();
  private lastPressed = false;
  private supported = false;
  private flushTimer: unknown = null;
  private readonly store: Store<GestureView> = createStore<GestureView>({
    active: false,
    locked: false,
  });

  constructor(
    private readonly capture: CapturePort,
    private readonly sink: UtteranceSink,
    private readonly timers: Timers = realTimers,
    private readonly now: () => number = Date.now,
    private readonly log: Logger = defaultLogger,
  ) {}

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  getSnapshot = (): GestureView => this.store.getSnapshot();

  /** Whether R2 may dictate: capability supported, controller connected, mapping enabled. */
  setSupported(supported: boolean): void {
    if (supported === this.supported) return;
    this.supported = supported;
    if (!supported) this.reset("Failed to finalize dictation capture:");
  }

  /** The trigger's state after every controller poll. */
  input(pressed: boolean): void {
    if (!this.supported || pressed === this.lastPressed) return;
    this.lastPressed = pressed;
    const t = this.now();
    this.apply(pressed ? this.tracker.press(t) : this.tracker.release(t));
    this.scheduleFlush();
  }

  /**
   * The capture failed: recording ends and a lock is released, so R2 is free again. A trigger
   * still held stays "pressed" here, so the same press does not start another capture; its
   * release does nothing.
   */
  abort(): void {
    this.cancelFlush();
    this.apply(this.tracker.cancel());
  }

  /** Page teardown: a recording in progress still delivers its text. */
  dispose(): void {
    this.reset("Failed to finalize dictation during cleanup:");
  }

  private reset(failureMessage: string): void {
    this.lastPressed = false;
    this.cancelFlush();
    this.apply(this.tracker.cancel(), failureMessage);
  }

  private apply(
    decision: GestureDecision,
    failureMessage = "Failed to finalize dictation capture:",
  ): void {
    if (decision.startCapture) void this.capture.startListening();
    if (decision.stopCapture) {
      this.capture.stopListening().then(
        (text) => this.handleUtterance(text),
        (error: unknown) => this.log.error(failureMessage, error),
      );
    }
    const next = { active: this.tracker.isRecording, locked: this.tracker.isLocked };
    const view = this.store.getSnapshot();
    if (next.active !== view.active || next.locked !== view.locked) {
      if (next.active && !view.active) this.sink.count("dictation_hold");
      if (next.locked && !view.locked) this.sink.count("dictation_lock");
      this.store.set(next);
    }
  }

  private scheduleFlush(): void {
    this.cancelFlush();
    const deadline = this.tracker.nextDeadline;
    if (deadline === null) return;
    this.flushTimer = this.timers.setTimeout(
      () => {
        this.flushTimer = null;
        this.apply(this.tracker.flush(this.now()));
      },
      Math.max(0, deadline - this.now()),
    );
  }

  private cancelFlush(): void {
    if (this.flushTimer !== null) this.timers.clearTimeout(this.flushTimer);
    this.flushTimer = null;
  }

  private handleUtterance(text: string): void {
    const trimmed = text.trim();
    if (trimmed === "") return;
    this.sink.count("dictation_used");
    if (this.sink.isEnhancementConfigured()) this.sink.enhanceAndType(trimmed);
    else void this.sink.injectText(trimmed);
    this.timers.setTimeout(() => this.capture.clearTranscript(), CLEAR_TRANSCRIPT_DELAY_MS);
  }
}
