import { useSyncExternalStore } from "react";

import type { ControllerState } from "../bridge/types";
import type { ControllerPoll } from "./controllerPoll";

/** The polled controller state; re-renders only when the backend's record changes. */
export function useControllerState(poll: ControllerPoll): ControllerState {
  return useSyncExternalStore(poll.subscribe, poll.getSnapshot);
}
