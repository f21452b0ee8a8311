// The mapping engine's state for the whole page: one EngineControl, read once at start and kept
// current by the snapshots the backend sends while the profile follows the focused terminal.
// Components of this feature read it with useEngine; the composition root passes what other
// features need.

import {
  type ReactNode,
  createContext,
  useContext,
  useEffect,
  useState,
  useSyncExternalStore,
} from "react";

import type { BackendBridge } from "../../bridge";
import { EngineControl, type EngineControlState } from "./engineControl";

export interface EngineValue {
  control: EngineControl;
  state: EngineControlState;
}

const EngineContext = createContext<EngineControl | null>(null);

export function EngineProvider({
  bridge,
  children,
}: {
  bridge: BackendBridge;
  children: ReactNode;
}) {
  const [control] = useState(() => new EngineControl(bridge));
  useEffect(() => {
    let live = true;
    void control.load();
    let stopFollowing: (() => void) | undefined;
    void control.follow().then((stop) => (live ? (stopFollowing = stop) : stop()));
    return () => {
      live = false;
      stopFollowing?.();
    };
  }, [control]);
  return <EngineContext.Provider value={control}>{children}</EngineContext.Provider>;
}

/** The engine's control and its latest state; the component re-renders when the state changes. */
export function useEngine(): EngineValue {
  const control = useContext(EngineContext);
  if (control === null) throw new Error("useEngine is read outside the EngineProvider");
  const state = useSyncExternalStore(control.subscribe, control.getSnapshot);
  return { control, state };
}
