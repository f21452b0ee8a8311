// What the controller asks of the page itself: opening the profile menu (from the engine's
// action log) and driving it once open (from button presses). Both are read from each poll as
// it arrives, so the frame re-renders only when there is a request, not on every press.

import { useEffect, useRef, useState } from "react";

import { type MenuNav, menuActionFrom, scanActionEvents } from "../features/controller";
import { useControllerSource, useWindowContext } from "../lib/pageContext";

export interface ControllerRequests {
  /** Grows by one for every profile-picker request, each event handled once. */
  openRequests: number;
  menuNav: MenuNav | null;
}

export function useControllerRequests(): ControllerRequests {
  const poll = useControllerSource();
  const [openRequests, setOpenRequests] = useState(0);
  const [menuNav, setMenuNav] = useState<MenuNav | null>(null);

  // When this window is the frontmost one the engine's own keys (arrows, Return, Escape)
  // already reach the menu, so the page leaves them to it.
  const frontmostIsSelf = /thumbdeck/i.test(useWindowContext().app_name);
  const leaveToKeys = useRef(frontmostIsSelf);
  useEffect(() => {
    leaveToKeys.current = frontmostIsSelf;
  }, [frontmostIsSelf]);

  const lastHandled = useRef(0);
  const previousButtons = useRef<Record<string, boolean>>({});
  useEffect(() => {
    const take = () => {
      const state = poll.getSnapshot();
      const scan = scanActionEvents(lastHandled.current, state.action_events);
      lastHandled.current = scan.lastHandled;
      if (scan.requests > 0) setOpenRequests((count) => count + scan.requests);

      const action = menuActionFrom(previousButtons.current, state.buttons);
      previousButtons.current = state.buttons;
      if (action && !leaveToKeys.current) {
        setMenuNav((last) => ({ sequence: (last?.sequence ?? 0) + 1, action }));
      }
    };
    take();
    return poll.subscribe(take);
  }, [poll]);

  return { openRequests, menuNav };
}
