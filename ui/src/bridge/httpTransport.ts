// BackendBridge over the dev host's loopback HTTP interface: POST /invoke and GET /platform
// with the bearer token, server-sent events from GET /events. The token comes from the page
// address's fragment ("#token=..."), which the browser never sends to the server.
//
// EventSource only delivers named events to listeners registered for that name, so the
// backend's known events are registered at once (their early events wait in the hub for the
// page's first listener); any other name is registered when the page first listens to it.

import { type BackendBridge, OPEN_URL_COMMAND, errorText, unwrapReply } from "./bridge";
import { EventHub } from "./eventHub";
import { KNOWN_EVENTS } from "./types";

export interface HttpBridgeOptions {
  token: string;
  /** Prefix for the dev host's paths; empty for the page's own origin. */
  baseUrl?: string;
  fetch?: typeof fetch;
  EventSource?: typeof EventSource;
}

export function tokenFromHash(hash: string): string {
  return new URLSearchParams(hash.replace(/^#/, "")).get("token") ?? "";
}

export function createHttpBridge(options: HttpBridgeOptions): BackendBridge {
  const baseUrl = options.baseUrl ?? "";
  const fetchFn = options.fetch ?? globalThis.fetch.bind(globalThis);
  const authorization = `Bearer ${options.token}`;
  const hub = new EventHub();
  const subscribeToName = openEventStream(options, baseUrl, hub);

  async function invokeText(cmd: string, args: Record<string, unknown> = {}): Promise<string> {
    let text: string;
    let status: number;
    try {
      const response = await fetchFn(`${baseUrl}/invoke`, {
        method: "POST",
        headers: { Authorization: authorization, "Content-Type": "application/json" },
        body: JSON.stringify({ cmd, args }),
      });
      status = response.status;
      text = await response.text();
    } catch (error) {
      throw errorText(error);
    }
    if (status === 401 || status === 403) throw `The dev host refused the request (${status})`;
    return text;
  }

  async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return unwrapReply<T>(await invokeText(cmd, args));
  }

  async function platform(): Promise<string> {
    try {
      const response = await fetchFn(`${baseUrl}/platform`, {
        headers: { Authorization: authorization },
      });
      if (!response.ok) throw `The dev host refused the request (${response.status})`;
      const body = (await response.json()) as { platform?: unknown };
      if (typeof body.platform !== "string") throw "The dev host sent no platform name";
      return body.platform;
    } catch (error) {
      throw errorText(error);
    }
  }

  return {
    invoke,
    invokeText,
    listen: (event, handler) => {
      subscribeToName(event);
      return Promise.resolve(hub.subscribe(event, handler));
    },
    openExternal: async (address) => {
      await invoke(OPEN_URL_COMMAND, { url: address });
    },
    platform,
  };
}

/** Opens the event stream and returns the operation that makes sure a name is delivered. */
function openEventStream(
  options: HttpBridgeOptions,
  baseUrl: string,
  hub: EventHub,
): (event: string) => void {
  const EventSourceCtor = options.EventSource ?? globalThis.EventSource;
  if (!EventSourceCtor) return () => {};
  const source = new EventSourceCtor(
    `${baseUrl}/events?token=${encodeURIComponent(options.token)}`,
  );
  const registered = new Set<string>();
  const register = (event: string): void => {
    if (registered.has(event)) return;
    registered.add(event);
    source.addEventListener(event, (message: MessageEvent) => {
      hub.dispatch(event, parsePayload(message.data));
    });
  };
  KNOWN_EVENTS.forEach(register);
  return register;
}

function parsePayload(data: unknown): unknown {
  if (typeof data !== "string") return data;
  try {
    return JSON.parse(data);
  } catch {
    return data;
  }
}
