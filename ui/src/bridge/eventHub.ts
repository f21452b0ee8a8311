// Fans backend events out to the page's listeners. An event that arrives while nobody listens to
// its name is kept and handed, in order, to the next listener that subscribes, so events sent
// during start-up are not lost. The backlog per name is bounded so an event nobody ever listens
// to cannot grow the page's memory without end; the oldest entries go first.

import { logger } from "../lib/logger";

export type EventHandler = (payload: unknown) => void;

export const MAX_PENDING_PER_EVENT = 256;

export class EventHub {
  private readonly handlers = new Map<string, Set<EventHandler>>();
  private readonly pending = new Map<string, unknown[]>();

  dispatch(event: string, payload: unknown): void {
    const handlers = this.handlers.get(event);
    if (handlers && handlers.size > 0) {
      for (const handler of [...handlers]) deliver(event, handler, payload);
      return;
    }
    const queue = this.pending.get(event) ?? [];
    queue.push(payload);
    if (queue.length > MAX_PENDING_PER_EVENT) queue.shift();
    this.pending.set(event, queue);
  }

  /** Adds a handler and returns the operation that removes it again. */
  subscribe(event: string, handler: EventHandler): () => void {
    let handlers = this.handlers.get(event);
    if (!handlers) {
      handlers = new Set();
      this.handlers.set(event, handlers);
    }
    // A function may be subscribed twice; wrap it so each subscription is its own entry.
    const entry: EventHandler = (payload) => handler(payload);
    handlers.add(entry);
    const queued = this.pending.get(event);
    if (queued) {
      this.pending.delete(event);
      for (const payload of queued) deliver(event, entry, payload);
    }
    return () => {
      handlers.delete(entry);
    };
  }
}

// One failing handler must not keep the event from the others or from later events.
function deliver(event: string, handler: EventHandler, payload: unknown): void {
  try {
    handler(payload);
  } catch (error) {
    logger.error(`Event handler for ${event} failed:`, error);
  }
}
