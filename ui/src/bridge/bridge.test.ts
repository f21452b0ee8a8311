import { describe, expect, it, vi } from "vitest";

import {
  CommandError,
  createBridge,
  createHttpBridge,
  createNativeBridge,
  errorCode,
  errorText,
  invokeCommand,
  tokenFromHash,
} from ".";
import type { NativeHost } from "./types";

function nativeHost(reply: (cmd: string, args: object) => Promise<string>) {
  let handler: ((event: string, payload: unknown) => void) | null = null;
  const host: NativeHost = {
    platform: "linux",
    invoke: vi.fn(reply),
    setEventHandler: (h) => {
      handler = h;
    },
  };
  const emit = (event: string, payload: unknown) => handler?.(event, payload);
  return { host, emit };
}

/** An EventSource stand-in that lets the test push named events. */
class FakeEventSource {
  static last: FakeEventSource | null = null;
  readonly listeners = new Map<string, ((message: MessageEvent) => void)[]>();
  constructor(readonly url: string) {
    FakeEventSource.last = this;
  }
  addEventListener(name: string, listener: (message: MessageEvent) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), listener]);
  }
  push(name: string, data: string) {
    for (const listener of this.listeners.get(name) ?? []) {
      listener(new MessageEvent(name, { data }));
    }
  }
}

function httpBridge(respond: (url: string, init: RequestInit) => Response) {
  const fetch = vi.fn(async (url: string | URL | Request, init?: RequestInit) =>
    respond(String(url), init ?? {}),
  );
  const bridge = createHttpBridge({
    token: "s3cret",
    fetch: fetch as unknown as typeof globalThis.fetch,
    EventSource: FakeEventSource as unknown as typeof EventSource,
  });
  return { bridge, fetch, events: FakeEventSource.last! };
}

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

describe("native transport", () => {
  it("resolves with the reply's value and rejects with its error text", async () => {
    const { host } = nativeHost(async (cmd) =>
      cmd === "good"
        ? '{"ok":true,"value":{"a":[1,2]}}'
        : '{"ok":false,"error":"Unknown profile id: Claude"}',
    );
    const bridge = createNativeBridge(host);
    await expect(bridge.invoke("good", { x: 1 })).resolves.toEqual({ a: [1, 2] });
    expect(host.invoke).toHaveBeenCalledWith("good", { x: 1 });
    await expect(bridge.invoke("bad")).rejects.toBe("Unknown profile id: Claude");
    expect(host.invoke).toHaveBeenLastCalledWith("bad", {});
  });

  // A coded failure rejects with the text as message and the code to branch on.
  it("rejects with a CommandError when the failure carries a code", async () => {
    const { host } = nativeHost(
      async () => '{"ok":false,"error":"Binding conflicts prevent repair: f13","code":"conflict"}',
    );
    const failure = await createNativeBridge(host)
      .invoke("repair_tool_adapter", { profileId: "codex" })
      .catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(CommandError);
    expect(errorText(failure)).toBe("Binding conflicts prevent repair: f13");
    expect(errorCode(failure)).toBe("conflict");
    expect(errorCode("Binding conflicts prevent repair: f13")).toBeUndefined();
  });

  it("invokeCommand hands the command and its arguments to the bridge as given", async () => {
    const { host } = nativeHost(async () => '{"ok":true,"value":null}');
    const bridge = createNativeBridge(host);
    await invokeCommand(bridge, "get_engine_state");
    expect(host.invoke).toHaveBeenLastCalledWith("get_engine_state", {});
    await invokeCommand(bridge, "set_active_profile", { profileId: "codex" });
    expect(host.invoke).toHaveBeenLastCalledWith("set_active_profile", { profileId: "codex" });
  });

  it("rejects with a string when the host fails or answers garbage", async () => {
    const failing = createNativeBridge(nativeHost(() => Promise.reject(new Error("gone"))).host);
    await expect(failing.invoke("x")).rejects.toBe("gone");
    const garbage = createNativeBridge(nativeHost(async () => "<html>").host);
    await expect(garbage.invoke("x")).rejects.toMatch(/^Invalid reply from the backend/);
  });

  it("opens addresses through the opener command and reports the host's platform", async () => {
    const { host } = nativeHost(async () => '{"ok":true,"value":null}');
    const bridge = createNativeBridge(host);
    await expect(bridge.openExternal("https://example.org/")).resolves.toBeUndefined();
    expect(host.invoke).toHaveBeenCalledWith("plugin:opener|open_url", {
      url: "https://example.org/",
    });
    await expect(bridge.platform()).resolves.toBe("linux");
  });

  it("keeps events sent before anyone listens and hands them to the first listener", async () => {
    const { host, emit } = nativeHost(async () => "");
    const bridge = createNativeBridge(host);
    emit("dictation:message", "one");
    emit("dictation:message", "two");
    emit("other", 1);
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = await bridge.listen("dictation:message", (p) => first.push(p));
    await bridge.listen("dictation:message", (p) => second.push(p));
    emit("dictation:message", "three");
    expect(first).toEqual(["one", "two", "three"]);
    expect(second).toEqual(["three"]);
    stopFirst();
    emit("dictation:message", "four");
    expect(first).toEqual(["one", "two", "three"]);
    expect(second).toEqual(["three", "four"]);
  });
});

describe("HTTP transport", () => {
  it("posts the command with the bearer token and unwraps the reply", async () => {
    const { bridge, fetch } = httpBridge(() => json({ ok: true, value: 42 }));
    await expect(bridge.invoke("get_engine_state", { enabled: true })).resolves.toBe(42);
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe("/invoke");
    expect(init?.method).toBe("POST");
    expect(new Headers(init?.headers).get("Authorization")).toBe("Bearer s3cret");
    expect(JSON.parse(String(init?.body))).toEqual({
      cmd: "get_engine_state",
      args: { enabled: true },
    });
  });

  it.each([
    ["an error reply", () => json({ ok: false, error: "command nope not found" }), /^command nope/],
    ["a refusal", () => new Response("forbidden", { status: 403 }), /refused the request \(403\)/],
    ["a broken body", () => new Response("oops", { status: 500 }), /^Invalid reply/],
    [
      "a network failure",
      () => {
        throw new TypeError("Failed to fetch");
      },
      /^Failed to fetch$/,
    ],
  ])("rejects with a string on %s", async (_name, respond, expected) => {
    const { bridge } = httpBridge(respond);
    const rejection = await bridge.invoke("nope").catch((error: unknown) => error);
    expect(typeof rejection).toBe("string");
    expect(rejection).toMatch(expected);
  });

  it("asks /platform with the token", async () => {
    const { bridge, fetch } = httpBridge(() => json({ platform: "linux" }));
    await expect(bridge.platform()).resolves.toBe("linux");
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe("/platform");
    expect(new Headers(init?.headers).get("Authorization")).toBe("Bearer s3cret");
    const refused = httpBridge(() => new Response("", { status: 403 })).bridge;
    await expect(refused.platform()).rejects.toMatch(/403/);
  });

  it("reads events from the stream, keeping the early ones for the first listener", async () => {
    const { bridge, events } = httpBridge(() => json({ ok: true, value: null }));
    expect(events.url).toBe("/events?token=s3cret");
    events.push("dictation:message", JSON.stringify('{"type":"status","status":"listening"}'));
    events.push("store://change", '{"resourceId":1,"key":"k","exists":true,"value":3}');
    const messages: unknown[] = [];
    const changes: unknown[] = [];
    await bridge.listen("dictation:message", (p) => messages.push(p));
    await bridge.listen("store://change", (p) => changes.push(p));
    expect(messages).toEqual(['{"type":"status","status":"listening"}']);
    expect(changes).toEqual([{ resourceId: 1, key: "k", exists: true, value: 3 }]);

    // A name outside the known set is subscribed on the stream when first listened to.
    const custom: unknown[] = [];
    await bridge.listen("custom", (p) => custom.push(p));
    events.push("custom", "not json");
    expect(custom).toEqual(["not json"]);
  });
});

describe("transport choice", () => {
  it("reads the token from the fragment", () => {
    expect(tokenFromHash("#token=abc%2B1")).toBe("abc+1");
    expect(tokenFromHash("#x=1&token=t")).toBe("t");
    expect(tokenFromHash("")).toBe("");
  });

  it("uses the native host when the window has one, else HTTP", async () => {
    const { host } = nativeHost(async () => '{"ok":true,"value":"native"}');
    const withHost = { __THUMBDECK_NATIVE__: host, location: { hash: "" } } as unknown as Window;
    await expect(createBridge(withHost).invoke("x")).resolves.toBe("native");

    const fetch = vi.fn(async () => json({ ok: true, value: "http" }));
    vi.stubGlobal("fetch", fetch);
    const withoutHost = { location: { hash: "#token=tok" } } as unknown as Window;
    await expect(createBridge(withoutHost).invoke("x")).resolves.toBe("http");
    const init = (fetch.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(new Headers(init.headers).get("Authorization")).toBe("Bearer tok");
    vi.unstubAllGlobals();
  });
});
