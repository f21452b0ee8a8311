// Which highlight keys a controller state lights: the drawing's regions and the legend's chips
// both read from one set computed per state.

import type { ControllerState } from "../../bridge";

export const TRIGGER_THRESHOLD = 0.3;
export const STICK_THRESHOLD = 0.2;

/** Highlight keys named after the button of the same name in the state's `buttons`. */
const SAME_NAME_BUTTONS = [
  "south",
  "east",
  "north",
  "west",
  "start",
  "select",
  "dpad_up",
  "dpad_down",
  "dpad_left",
  "dpad_right",
] as const;

export type HighlightKey =
  | (typeof SAME_NAME_BUTTONS)[number]
  | "L1"
  | "R1"
  | "L2"
  | "R2"
  | "leftStickClick"
  | "rightStickClick"
  | "leftStickMove"
  | "rightStickMove"
  | "leftStick"
  | "rightStick"
  | "dpad";

function axis(state: ControllerState, key: string): number {
  const value = state.axes[key];
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** The set of active highlight keys; empty while no controller is connected. */
export function activeHighlights(state: ControllerState): ReadonlySet<HighlightKey> {
  const active = new Set<HighlightKey>();
  if (!state.connected) return active;
  const pressed = (key: string): boolean => state.buttons[key] === true;
  for (const key of SAME_NAME_BUTTONS) if (pressed(key)) active.add(key);
  if (pressed("left_shoulder")) active.add("L1");
  if (pressed("right_shoulder")) active.add("R1");
  if (pressed("left_stick")) active.add("leftStickClick");
  if (pressed("right_stick")) active.add("rightStickClick");
  if (axis(state, "left_trigger") > TRIGGER_THRESHOLD) active.add("L2");
  if (axis(state, "right_trigger") > TRIGGER_THRESHOLD) active.add("R2");
  const moved = (x: string, y: string): boolean =>
    Math.abs(axis(state, x)) > STICK_THRESHOLD || Math.abs(axis(state, y)) > STICK_THRESHOLD;
  if (moved("left_x", "left_y")) active.add("leftStickMove");
  if (moved("right_x", "right_y")) active.add("rightStickMove");
  if (active.has("leftStickClick") || active.has("leftStickMove")) active.add("leftStick");
  if (active.has("rightStickClick") || active.has("rightStickMove")) active.add("rightStick");
  if (["dpad_up", "dpad_down", "dpad_left", "dpad_right"].some((key) => pressed(key))) {
    active.add("dpad");
  }
  return active;
}

/** A stable text of a highlight set, so views can compare sets by value. */
export function highlightSignature(active: ReadonlySet<HighlightKey>): string {
  return [...active].sort().join(" ");
}
