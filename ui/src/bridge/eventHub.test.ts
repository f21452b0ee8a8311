import { describe, expect, it, vi } from "vitest";

import { EventHub, MAX_PENDING_PER_EVENT } from "./eventHub";

describe("EventHub", () => {
  it("queues per name, in order, and hands the backlog over only once", () => {
    const hub = new EventHub();
    hub.dispatch("a", 1);
    hub.dispatch("b", "x");
    hub.dispatch("a", 2);
    const a: unknown[] = [];
    const stop = hub.subscribe("a", (p) => a.push(p));
    expect(a).toEqual([1, 2]);
    stop();
    const b: unknown[] = [];
    hub.subscribe("b", (p) => b.push(p));
    expect(b).toEqual(["x"]);
    // Events arriving after the last listener left wait for the next one.
    hub.dispatch("a", 3);
    const again: unknown[] = [];
    hub.subscribe("a", (p) => again.push(p));
    expect(a).toEqual([1, 2]);
    expect(again).toEqual([3]);
  });

  it("bounds the backlog of a name nobody listens to, dropping the oldest", () => {
    const hub = new EventHub();
    for (let i = 0; i < MAX_PENDING_PER_EVENT + 5; i += 1) hub.dispatch("noisy", i);
    const got: number[] = [];
    hub.subscribe("noisy", (p) => got.push(p as number));
    expect(got).toHaveLength(MAX_PENDING_PER_EVENT);
    expect(got[0]).toBe(5);
  });

  it("keeps delivering when one handler throws", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const hub = new EventHub();
    const got: unknown[] = [];
    hub.subscribe("e", () => {
      throw new Error("boom");
    });
    hub.subscribe("e", (p) => got.push(p));
    hub.dispatch("e", 1);
    hub.dispatch("e", 2);
    expect(got).toEqual([1, 2]);
    expect(error).toHaveBeenCalledTimes(2);
  });
});
