// The page's two polls of the backend: the controller record (fast, resting while nothing
// changes) and the focused window.

import {
  type BackendBridge,
  type ControllerState,
  INITIAL_CONTROLLER_STATE,
  INITIAL_WINDOW_CONTEXT,
  type WindowContext,
} from "../bridge";
import { type Poller, pollCommand } from "../lib/poller";

export const CONTROLLER_POLL_MS = 16;
/** The controller poll rests after this long without a change, until "controller:changed". */
export const CONTROLLER_IDLE_MS = 1000;
export const WINDOW_POLL_MS = 500;

export function createControllerPoll(bridge: BackendBridge): Poller<ControllerState> {
  return pollCommand(bridge, {
    command: "get_controller_state",
    intervalMs: CONTROLLER_POLL_MS,
    initial: INITIAL_CONTROLLER_STATE,
    failureMessage: "Failed to get controller state:",
    idleAfterMs: CONTROLLER_IDLE_MS,
    wakeEvent: "controller:changed",
  });
}

export function createWindowPoll(bridge: BackendBridge): Poller<WindowContext> {
  return pollCommand(bridge, {
    command: "get_window_context",
    intervalMs: WINDOW_POLL_MS,
    initial: INITIAL_WINDOW_CONTEXT,
    failureMessage: "Failed to get window context:",
  });
}
