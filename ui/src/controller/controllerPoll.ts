// Polls the engine's published controller state every 16 ms. Ticks do not wait for each other;
// answers are applied in the order they complete. An answer equal to the one shown keeps the
// same state object and notifies nobody, so an idle controller costs no rendering. A failed
// poll is logged and leaves the previous state in place.

import type { BackendBridge } from "../bridge";
import { INITIAL_CONTROLLER_STATE, type ControllerState } from "../bridge/types";
import { type Logger, logger as defaultLogger } from "../log/logger";

export const CONTROLLER_POLL_MS = 16;

export class ControllerPoll {
  private state: ControllerState = INITIAL_CONTROLLER_STATE;
  private stateKey = JSON.stringify(INITIAL_CONTROLLER_STATE);
  private readonly listeners = new Set<() => void>();
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly bridge: BackendBridge,
    private readonly log: Logger = defaultLogger,
    private readonly intervalMs: number = CONTROLLER_POLL_MS,
  ) {}

  start(): void {
    if (this.timer !== null) return;
    this.timer = setInterval(() => void this.pollOnce(), this.intervalMs);
  }

  stop(): void {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
  }

  /** One poll now, besides the timer's. */
  async pollOnce(): Promise<void> {
    let next: ControllerState;
    try {
      next = await this.bridge.invoke<ControllerState>("get_controller_state");
    } catch (error) {
      this.log.error("Failed to get controller state:", error);
      return;
    }
    // The record is small; its text is a cheap and complete identity.
    const key = JSON.stringify(next);
    if (key === this.stateKey) return;
    this.state = next;
    this.stateKey = key;
    for (const listener of [...this.listeners]) listener();
  }

  /** The current state; the same object for as long as the backend reports the same record. */
  getSnapshot = (): ControllerState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
}
