// Polls one backend command on a fixed interval and holds its latest answer. Ticks do not wait
// for each other; answers are applied in the order they complete. An answer whose reply text
// equals the previous one is neither read nor announced, so an idle backend costs the page one
// string comparison per tick. A failed poll is logged and the previous value stays.
//
// While the document is hidden nothing polls; when it is shown again a poll runs at once and
// the interval restarts.
//
// With `idleAfterMs` and `wakeEvent`, polling also rests while the answer stays the same: once
// no answer has changed for `idleAfterMs`, the timer stops and the poller waits for the backend
// to send `wakeEvent` (which it does once per burst of changes); the event polls at once and
// restarts the interval. The event counts as a change, so one that comes while the timer still
// runs keeps it running.
//
// A backend that stalls must not make the page pile up requests without end (at 60 a second
// the browser soon refuses new ones): while `maxInFlight` polls are unanswered, ticks are
// skipped.

import {
  type BackendBridge,
  type CommandName,
  type CommandResultMap,
  unwrapReply,
} from "../bridge";
import { type Logger, logger as defaultLogger } from "./logger";
import { type Store, createStore } from "./store";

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
  /** Unchanged answers for this long stop the timer until `wakeEvent` comes. */
  idleAfterMs?: number;
  /** The backend event that says the answer changed. */
  wakeEvent?: string;
}

export class Poller<T> {
  private readonly store: Store<T>;
  private lastText: string | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private running = false;
  private inFlight = 0;
  private lastChange = 0;
  private unlisten: (() => void) | null = null;
  private listening = false;
  private readonly log: Logger;
  private readonly doc: PollerOptions<T>["doc"];

  constructor(
    private readonly bridge: BackendBridge,
    private readonly options: PollerOptions<T>,
  ) {
    this.store = createStore(options.initial);
    this.log = options.log ?? defaultLogger;
    this.doc = options.doc === undefined ? globalThis.document : options.doc;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.doc?.addEventListener("visibilitychange", this.onVisibility);
    this.listen();
    if (!this.doc?.hidden) this.arm();
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.doc?.removeEventListener("visibilitychange", this.onVisibility);
    this.listening = false;
    this.unlisten?.();
    this.unlisten = null;
    this.disarm();
  }

  /** Whether the timer runs now (it rests while hidden or idle). */
  get polling(): boolean {
    return this.timer !== null;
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
      this.lastChange = Date.now();
      next = unwrapReply<T>(text);
    } catch (error) {
      this.log.error(this.options.failureMessage, error);
      return;
    }
    this.lastText = text;
    this.store.set(next);
  }

  /** The latest value; the same object for as long as the backend answers the same text. */
  getSnapshot = (): T => this.store.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  private readonly onVisibility = (): void => {
    if (!this.running) return;
    if (this.doc?.hidden) {
      this.disarm();
    } else {
      this.resume();
    }
  };

  private readonly onWake = (): void => {
    if (!this.running || this.doc?.hidden) return;
    this.lastChange = Date.now();
    this.resume();
  };

  private listen(): void {
    const event = this.options.wakeEvent;
    if (event === undefined || this.options.idleAfterMs === undefined) return;
    this.listening = true;
    // Without the event the poller must never rest.
    const deaf = (error: unknown): void => {
      this.listening = false;
      this.log.error(this.options.failureMessage, error);
    };
    try {
      this.bridge.listen(event, this.onWake).then((unlisten) => {
        if (this.listening) this.unlisten = unlisten;
        else unlisten();
      }, deaf);
    } catch (error) {
      deaf(error);
    }
  }

  private resume(): void {
    if (this.timer !== null) return;
    void this.pollOnce();
    this.arm();
  }

  private arm(): void {
    if (this.timer !== null) return;
    this.lastChange = Date.now();
    this.timer = setInterval(() => {
      const idleAfter = this.options.idleAfterMs;
      if (this.listening && idleAfter !== undefined && Date.now() - this.lastChange >= idleAfter) {
        this.disarm();
        return;
      }
      if (this.inFlight < (this.options.maxInFlight ?? 4)) void this.pollOnce();
    }, this.options.intervalMs);
  }

  private disarm(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
  }
}

/**
 * A poller of a command from the generated command map: its answers, and the initial value,
 * have the command's declared result type. Types only: the poll itself is the same.
 */
export function pollCommand<K extends CommandName>(
  bridge: BackendBridge,
  options: PollerOptions<CommandResultMap[K]> & { command: K },
): Poller<CommandResultMap[K]> {
  return new Poller<CommandResultMap[K]>(bridge, options);
}
