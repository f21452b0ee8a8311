// BackendBridge: the page's only way to the backend. Two transports carry it: the native
// window's injected host object, and the dev host's loopback HTTP interface.

import type { ReplyRecord } from "./types";

export type Unsubscribe = () => void;
export type CommandArgs = Record<string, unknown>;

export interface BackendBridge {
  /** Runs a backend command; rejects with the backend's error text. */
  invoke<T = unknown>(cmd: string, args?: CommandArgs): Promise<T>;
  /**
   * Runs a backend command and resolves with its reply record's JSON text, unread (read it with
   * `unwrapReply`). Lets a poller skip reading an answer equal to the previous one.
   */
  invokeText(cmd: string, args?: CommandArgs): Promise<string>;
  /** Subscribes to a backend event; resolves with the operation that unsubscribes. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unsubscribe>;
  /** Opens an address with the system's handler. */
  openExternal(address: string): Promise<void>;
  /** The operating system's name as the shell reports it. */
  platform(): Promise<string>;
}

export const OPEN_URL_COMMAND = "plugin:opener|open_url";

/**
 * A backend failure that carries a stable code beside its text (`reply.code`), for callers that
 * must tell failures apart: they branch on `code`, never on the words.
 */
export class CommandError extends Error {
  constructor(
    message: string,
    readonly code: string,
  ) {
    super(message);
    this.name = "CommandError";
  }
}

/** The text of any rejection, so callers can always show it as a string. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** The stable code of a rejection, when the backend gave one. */
export function errorCode(error: unknown): string | undefined {
  return error instanceof CommandError ? error.code : undefined;
}

/**
 * Reads a reply record from its JSON text and returns its value, or throws the failure. A failure
 * without a code is thrown as its text (a string), so `invoke` rejects with the backend's text
 * unchanged; one with a code is thrown as a `CommandError` with that text as its message.
 */
export function unwrapReply<T>(text: string): T {
  let reply: ReplyRecord<T>;
  try {
    reply = JSON.parse(text) as ReplyRecord<T>;
  } catch {
    throw `Invalid reply from the backend: ${text.slice(0, 200)}`;
  }
  if (reply === null || typeof reply !== "object" || typeof reply.ok !== "boolean") {
    throw `Invalid reply from the backend: ${text.slice(0, 200)}`;
  }
  if (!reply.ok) {
    if (typeof reply.code === "string") throw new CommandError(errorText(reply.error), reply.code);
    throw errorText(reply.error);
  }
  return reply.value;
}
