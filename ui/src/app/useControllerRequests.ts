// What the controller asks of the page itself: opening the profile menu (from the engine's
// action log) and driving it once open (from button presses).

import { useEffect, useRef, useState } from "react";

import { type MenuNav, menuActionFrom, scanActionEvents } from "../features/controller";
import { useControllerState, useWindowContext } from "../lib/pageContext";

export interface ControllerRequests {
  /** Grows by one for every profile-picker request, each event handled once. */
  openRequests: number;
  menuNav: MenuNav | null;
}

export function useControllerRequests(): ControllerRequests {
  const controller = useControllerState();
  const windowContext = useWindowContext();

  const [openRequests, setOpenRequests] = useState(0);
  const lastHandled = useRef(0);
  useEffect(() => {
    const scan = scanActionEvents(lastHandled.current, controller.action_events);
    lastHandled.current = scan.lastHandled;
    if (scan.requests > 0) setOpenRequests((count) => count + scan.requests);
  }, [controller.action_events]);

  // Presses that drive an open profile menu. When this window is the frontmost one the engine's
  // own keys (arrows, Return, Escape) already reach the menu, so the page leaves them to it.
  const [menuNav, setMenuNav] = useState<MenuNav | null>(null);
  const previousButtons = useRef<Record<string, boolean>>({});
  const frontmostIsSelf = /thumbdeck/i.test(windowContext.app_name);
  useEffect(() => {
    const action = menuActionFrom(previousButtons.current, controller.buttons);
    previousButtons.current = controller.buttons;
    if (action && !frontmostIsSelf) {
      setMenuNav((last) => ({ sequence: (last?.sequence ?? 0) + 1, action }));
    }
  }, [controller.buttons, frontmostIsSelf]);

  return { openRequests, menuNav };
}
