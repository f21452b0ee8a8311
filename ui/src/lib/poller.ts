// Polls one backend command on a fixed interval and holds its latest answer. Ticks do not wait
// for each other; answers are applied in the order they complete. An answer whose reply text
// equals the previous one is neither read nor announced, so an idle backend costs the page one
// string comparison per tick. A failed poll is logged and the previous value stays.
//
// While the document is hidden nothing polls; when it is shown again a poll runs at once and
// the interval restarts.
//
// A backend that stalls must not make the page pile up requests without end (at 60 a second
// the browser soon refuses new ones): while `maxInFlight` polls are unanswered, ticks are
// skipped.

import { type BackendBridge, unwrapReply } from "../bridge";
import { type Logger, logger as defaultLogger } from "./logger";

export interface PollerOptions<T> {
  command: string;
  intervalMs: number;
  initial: T;
  /** Logged with the error when a poll fails, e.g. "Failed to get controller state:". */
  failureMessage: string;
  log?: Logger;
  /** Unanswered polls at which further ticks are skipped; 4 unless told. */
  maxInFlight?: number;
  /** The document whose visibility gates the timer; none to poll regardless. */
  doc?: Pick<Document, "hidden" | "addEventListener" | "removeEventListener"> | null;
}

export class Poller<T> {
  private value: T;
  private lastText: string | null = null;
  private readonly listeners = new Set<() => void>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private running = false;
  private inFlight = 0;
  private readonly log: Logger;
  private readonly doc: PollerOptions<T>["doc"];

  constructor(
    private readonly bridge: BackendBridge,
    private readonly options: PollerOptions<T>,
  ) {
    this.value = options.initial;
    this.log = options.log ?? defaultLogger;
    this.doc = options.doc === undefined ? globalThis.document : options.doc;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.doc?.addEventListener("visibilitychange", this.onVisibility);
    if (!this.doc?.hidden) this.arm();
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.doc?.removeEventListener("visibilitychange", this.onVisibility);
    this.disarm();
  }

  /** One poll now, besides the timer's. */
  async pollOnce(): Promise<void> {
    let text: string;
    let next: T;
    this.inFlight += 1;
    try {
      text = await this.bridge.invokeText(this.options.command).finally(() => {
        this.inFlight -= 1;
      });
      if (text === this.lastText) return;
      next = unwrapReply<T>(text);
    } catch (error) {
      this.log.error(this.options.failureMessage, error);
      return;
    }
    this.lastText = text;
    this.value = next;
    for (const listener of [...this.listeners]) listener();
  }

  /** The latest value; the same object for as long as the backend answers the same text. */
  getSnapshot = (): T => this.value;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private readonly onVisibility = (): void => {
    if (!this.running) return;
    if (this.doc?.hidden) {
      this.disarm();
    } else if (this.timer === null) {
      void this.pollOnce();
      this.arm();
    }
  };

  private arm(): void {
    if (this.timer !== null) return;
    this.timer = setInterval(() => {
      if (this.inFlight < (this.options.maxInFlight ?? 4)) void this.pollOnce();
    }, this.options.intervalMs);
  }

  private disarm(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
  }
}
