// What the controller does that the local usage statistics count: connections, from the moment
// the statistics switch is known (so a controller already connected when the page loads counts
// once), and the countable actions of the engine's action log, each event once. Both are read
// from each poll as it arrives, without rendering anything.

import { useEffect, useRef, useSyncExternalStore } from "react";

import { type UsageCounters, isCountableAction } from "../features/usage";
import { useControllerSource } from "../lib/pageContext";

export function useUsageCounting(usage: UsageCounters): void {
  const poll = useControllerSource();
  const ready = useSyncExternalStore(usage.subscribe, usage.isLoaded);

  const wasConnected = useRef(false);
  useEffect(() => {
    if (!ready) return;
    const check = () => {
      const { connected } = poll.getSnapshot();
      if (connected && !wasConnected.current) void usage.count("controller_connected");
      wasConnected.current = connected;
    };
    check();
    return poll.subscribe(check);
  }, [poll, usage, ready]);

  const lastCounted = useRef(0);
  useEffect(() => {
    const take = () => {
      const previous = lastCounted.current;
      const events = poll.getSnapshot().action_events;
      lastCounted.current = events.reduce(
        (last, event) => Math.max(last, event.sequence),
        previous,
      );
      if (!usage.isEnabled()) return;
      events
        .filter((event) => event.sequence > previous && isCountableAction(event))
        .sort((a, b) => a.sequence - b.sequence)
        .forEach((event) => void usage.count("controller_action", event));
    };
    take();
    return poll.subscribe(take);
  }, [poll, usage]);
}
