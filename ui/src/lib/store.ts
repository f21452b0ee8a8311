// A value the page's views follow with useSyncExternalStore: the latest snapshot and the
// listeners told when it changes. Each model keeps its state in one of these and hands out its
// `subscribe` and `getSnapshot`.
//
// A snapshot is the same object until the value changes, as React requires. Listeners are told
// from a copy of the set, so one that unsubscribes itself (or another) while being told does not
// make the round skip anyone.

export type Listener = () => void;

export interface Store<T> {
  /** The latest value. */
  getSnapshot: () => T;
  /** Adds a listener; returns the call that removes it. */
  subscribe: (listener: Listener) => () => void;
  /** Replaces the value and tells every listener; the same value again tells no one. */
  set: (next: T) => void;
  /** Replaces the value with a copy that has `patch` merged in, and tells every listener. */
  update: (patch: Partial<T>) => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<Listener>();

  const set = (next: T): void => {
    if (Object.is(next, value)) return;
    value = next;
    for (const listener of [...listeners]) listener();
  };

  return {
    getSnapshot: () => value,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    set,
    update: (patch) => set({ ...value, ...patch }),
  };
}
