import { afterEach, describe, expect, it, vi } from "vitest";

import type { BackendBridge } from "../bridge";
import { createLogger } from "./logger";
import { Poller, type PollerOptions } from "./poller";

/** A bridge whose invokeText answers from a script the test edits. */
function scriptedBridge() {
  const answers: (() => Promise<string>)[] = [];
  const invokeText = vi.fn((cmd: string) => {
    expect(cmd).toBe("get_thing");
    const next = answers.shift() ?? (() => Promise.reject("no answer scripted"));
    return next();
  });
  return { bridge: { invokeText } as unknown as BackendBridge, answers, invokeText };
}

const reply = (value: unknown) => JSON.stringify({ ok: true, value });
const ok = (value: unknown) => () => Promise.resolve(reply(value));

/** A document stand-in whose visibility the test flips. */
function fakeDocument() {
  const target = new EventTarget();
  const doc = Object.assign(target, { hidden: false });
  const setHidden = (hidden: boolean) => {
    doc.hidden = hidden;
    target.dispatchEvent(new Event("visibilitychange"));
  };
  return { doc: doc as unknown as Document, setHidden };
}

/** A poller of "get_thing" every 16 ms, with `more` options on top. */
function makePoller(
  bridge: BackendBridge,
  doc: Document | null = null,
  more: Partial<PollerOptions<{ n: number }>> = {},
) {
  const sink = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const poller = new Poller<{ n: number }>(bridge, {
    command: "get_thing",
    intervalMs: 16,
    initial: { n: 0 },
    failureMessage: "Failed to get thing:",
    log: createLogger(false, sink as unknown as Console),
    doc,
    ...more,
  });
  return { poller, sink };
}

/**
 * A started poller on fake timers whose first `count` answers stay pending until the test
 * resolves them, in any order.
 */
function startWithHeldAnswers(count: number) {
  vi.useFakeTimers();
  const { bridge, answers, invokeText } = scriptedBridge();
  const { poller } = makePoller(bridge);
  const pending: ((text: string) => void)[] = [];
  for (let i = 0; i < count; i += 1) {
    answers.push(() => new Promise((resolve) => pending.push(resolve)));
  }
  poller.start();
  return { poller, invokeText, pending };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("Poller", () => {
  it("announces only changed reply texts and keeps the value on failures and bad replies", async () => {
    const { bridge, answers } = scriptedBridge();
    const { poller, sink } = makePoller(bridge);
    const notified = vi.fn();
    poller.subscribe(notified);

    answers.push(ok({ n: 1 }), ok({ n: 1 }), () => Promise.reject("engine gone"));
    answers.push(() => Promise.resolve("<html>"), ok({ n: 1 }), ok({ n: 2 }));
    await poller.pollOnce();
    const first = poller.getSnapshot();
    expect(first).toEqual({ n: 1 });
    for (let i = 0; i < 4; i += 1) await poller.pollOnce();
    // Same text, a failure, garbage, same text again: one object, one notification.
    expect(poller.getSnapshot()).toBe(first);
    expect(notified).toHaveBeenCalledTimes(1);
    expect(sink.error).toHaveBeenCalledWith("Failed to get thing:", "engine gone");
    expect(sink.error).toHaveBeenCalledWith(
      "Failed to get thing:",
      expect.stringMatching(/^Invalid reply/),
    );
    await poller.pollOnce();
    expect(poller.getSnapshot()).toEqual({ n: 2 });
    expect(notified).toHaveBeenCalledTimes(2);
  });

  it("starts a tick every interval without waiting, applying answers as they complete", async () => {
    const { poller, invokeText, pending } = startWithHeldAnswers(3);
    await vi.advanceTimersByTimeAsync(48);
    expect(invokeText).toHaveBeenCalledTimes(3);
    pending[2]!(reply({ n: 3 }));
    pending[0]!(reply({ n: 1 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(poller.getSnapshot()).toEqual({ n: 1 });
    poller.stop();
    await vi.advanceTimersByTimeAsync(100);
    expect(invokeText).toHaveBeenCalledTimes(3);
  });

  it("skips ticks while four polls are unanswered, and resumes as answers arrive", async () => {
    const { poller, invokeText, pending } = startWithHeldAnswers(10);
    await vi.advanceTimersByTimeAsync(16 * 20);
    expect(invokeText).toHaveBeenCalledTimes(4);
    pending[0]!(reply({ n: 1 }));
    await vi.advanceTimersByTimeAsync(16);
    expect(invokeText).toHaveBeenCalledTimes(5);
    poller.stop();
  });

  it("does not poll while the document is hidden and polls at once when it is shown", async () => {
    vi.useFakeTimers();
    const { bridge, answers, invokeText } = scriptedBridge();
    for (let i = 0; i < 100; i += 1) answers.push(ok({ n: i }));
    const { doc, setHidden } = fakeDocument();
    const { poller } = makePoller(bridge, doc);

    setHidden(true);
    poller.start();
    await vi.advanceTimersByTimeAsync(1000);
    expect(invokeText).not.toHaveBeenCalled();

    setHidden(false);
    expect(invokeText).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(32);
    expect(invokeText).toHaveBeenCalledTimes(3);

    setHidden(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(invokeText).toHaveBeenCalledTimes(3);

    poller.stop();
    setHidden(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(invokeText).toHaveBeenCalledTimes(3);
  });

  describe("resting while nothing changes", () => {
    /** The scripted bridge plus a backend event the test sends. */
    function restingPoller(listenFails = false) {
      const scripted = scriptedBridge();
      let handler: ((payload: unknown) => void) | null = null;
      const unlisten = vi.fn();
      const listen = vi.fn((event: string, h: (payload: unknown) => void) => {
        expect(event).toBe("thing:changed");
        if (listenFails) return Promise.reject("no events here");
        handler = h;
        return Promise.resolve(unlisten);
      });
      const bridge = { ...scripted.bridge, invokeText: scripted.invokeText, listen };
      const { doc, setHidden } = fakeDocument();
      const { poller } = makePoller(bridge as unknown as BackendBridge, doc, {
        idleAfterMs: 1000,
        wakeEvent: "thing:changed",
      });
      const send = () => handler?.({});
      return { ...scripted, poller, send, setHidden, unlisten };
    }

    it("stops after a quiet second and polls at once when the backend says something changed", async () => {
      vi.useFakeTimers();
      const { poller, answers, invokeText, send, unlisten } = restingPoller();
      for (let i = 0; i < 300; i += 1) answers.push(ok({ n: 1 }));
      poller.start();
      await vi.advanceTimersByTimeAsync(1100);
      expect(poller.polling).toBe(false);
      const calls = invokeText.mock.calls.length;
      expect(calls).toBeGreaterThanOrEqual(60);
      expect(calls).toBeLessThanOrEqual(64);
      await vi.advanceTimersByTimeAsync(5000);
      expect(invokeText).toHaveBeenCalledTimes(calls);

      answers.unshift(ok({ n: 2 }));
      send();
      expect(invokeText).toHaveBeenCalledTimes(calls + 1);
      await vi.advanceTimersByTimeAsync(0);
      expect(poller.getSnapshot()).toEqual({ n: 2 });
      expect(poller.polling).toBe(true);
      await vi.advanceTimersByTimeAsync(160);
      expect(invokeText).toHaveBeenCalledTimes(calls + 11);
      poller.stop();
      expect(unlisten).toHaveBeenCalledTimes(1);
    });

    it("keeps polling while answers change, and takes an event during polling as a change", async () => {
      vi.useFakeTimers();
      const { poller, answers } = restingPoller();
      for (let i = 0; i < 300; i += 1) answers.push(ok({ n: Math.floor(i / 40) }));
      poller.start();
      await vi.advanceTimersByTimeAsync(3000);
      // 300 answers changing every 40 polls: never a quiet second until they run out.
      expect(poller.polling).toBe(true);
      poller.stop();

      const second = restingPoller();
      for (let i = 0; i < 300; i += 1) second.answers.push(ok({ n: 1 }));
      second.poller.start();
      await vi.advanceTimersByTimeAsync(900);
      second.send();
      await vi.advanceTimersByTimeAsync(900);
      expect(second.poller.polling).toBe(true);
      await vi.advanceTimersByTimeAsync(200);
      expect(second.poller.polling).toBe(false);
      second.poller.stop();
    });

    it("ignores the event while hidden, and never rests when the event cannot be heard", async () => {
      vi.useFakeTimers();
      const hidden = restingPoller();
      for (let i = 0; i < 300; i += 1) hidden.answers.push(ok({ n: 1 }));
      hidden.setHidden(true);
      hidden.poller.start();
      hidden.send();
      await vi.advanceTimersByTimeAsync(500);
      expect(hidden.invokeText).not.toHaveBeenCalled();
      hidden.poller.stop();

      const deaf = restingPoller(true);
      for (let i = 0; i < 300; i += 1) deaf.answers.push(ok({ n: 1 }));
      deaf.poller.start();
      await vi.advanceTimersByTimeAsync(2000);
      expect(deaf.poller.polling).toBe(true);
      expect(deaf.invokeText.mock.calls.length).toBeGreaterThanOrEqual(120);
      deaf.poller.stop();
    });
  });
});
