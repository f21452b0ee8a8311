import { describe, expect, it } from "vitest";

import { createStore } from "./store";

describe("createStore", () => {
  it("keeps one snapshot until a change, and tells listeners only of changes", () => {
    const store = createStore({ count: 0, name: "a" });
    const first = store.getSnapshot();
    let told = 0;
    store.subscribe(() => (told += 1));

    expect(store.getSnapshot()).toBe(first);
    store.set(first);
    expect(told).toBe(0);

    store.update({ count: 1 });
    expect(store.getSnapshot()).toEqual({ count: 1, name: "a" });
    expect(store.getSnapshot()).not.toBe(first);
    expect(first).toEqual({ count: 0, name: "a" });
    expect(told).toBe(1);
  });

  it("tells a listener added during a round from the next change on, and none removed", () => {
    const store = createStore(0);
    const calls: string[] = [];
    store.subscribe(() => {
      calls.push("a");
      if (calls.length === 1) store.subscribe(() => calls.push("late"));
    });
    const stop = store.subscribe(() => calls.push("gone"));
    stop();

    store.set(1);
    expect(calls).toEqual(["a"]);
    store.set(2);
    expect(calls).toEqual(["a", "a", "late"]);
  });
});
