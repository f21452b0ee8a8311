// What the controller does that the local usage statistics count: connections, from the moment
// the statistics switch is known (so a controller already connected when the page loads counts
// once), and the countable actions of the engine's action log, each event once.

import { useEffect, useRef, useSyncExternalStore } from "react";

import { type UsageCounters, isCountableAction } from "../features/usage";
import { useControllerState } from "../lib/pageContext";

export function useUsageCounting(usage: UsageCounters): void {
  const controller = useControllerState();
  const ready = useSyncExternalStore(usage.subscribe, usage.isLoaded);

  const wasConnected = useRef(false);
  useEffect(() => {
    if (!ready) return;
    if (controller.connected && !wasConnected.current) void usage.count("controller_connected");
    wasConnected.current = controller.connected;
  }, [controller.connected, usage, ready]);

  const lastCounted = useRef(0);
  useEffect(() => {
    const previous = lastCounted.current;
    const events = controller.action_events;
    lastCounted.current = events.reduce((last, event) => Math.max(last, event.sequence), previous);
    if (!usage.isEnabled()) return;
    events
      .filter((event) => event.sequence > previous && isCountableAction(event))
      .sort((a, b) => a.sequence - b.sequence)
      .forEach((event) => void usage.count("controller_action", event));
  }, [controller.action_events, usage]);
}
