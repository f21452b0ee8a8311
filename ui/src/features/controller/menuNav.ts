// The controller's presses that drive an open profile menu: a button's press (not its hold)
// is one step. D-pad up and down move, south (✕ / A) chooses, east (○ / B) closes.

import type { MenuNav } from "./ProfileSwitcher";

const MENU_BUTTONS: readonly [string, MenuNav["action"]][] = [
  ["dpad_up", "up"],
  ["dpad_down", "down"],
  ["south", "choose"],
  ["east", "close"],
];

/** The action of a button pressed since `previous`, first in table order, or null. */
export function menuActionFrom(
  previous: Readonly<Record<string, boolean>>,
  buttons: Readonly<Record<string, boolean>>,
): MenuNav["action"] | null {
  for (const [button, action] of MENU_BUTTONS) {
    if (buttons[button] === true && previous[button] !== true) return action;
  }
  return null;
}
