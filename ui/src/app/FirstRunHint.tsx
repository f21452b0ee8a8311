// The main screen's first-run hint: the three things a new user does before the controller
// drives a tool. Shown until dismissed; the dismissal is kept in page storage.

import { useState } from "react";

import { GearIcon } from "../components/icons";

export const FIRST_RUN_HINT_KEY = "thumbdeck-first-run-hint";

function wasDismissed(): boolean {
  try {
    return window.localStorage.getItem(FIRST_RUN_HINT_KEY) === "dismissed";
  } catch {
    return false;
  }
}

export function FirstRunHint({ onOpenSettings }: { onOpenSettings: () => void }) {
  const [hidden, setHidden] = useState(wasDismissed);
  if (hidden) return null;
  const dismiss = () => {
    setHidden(true);
    try {
      window.localStorage.setItem(FIRST_RUN_HINT_KEY, "dismissed");
    } catch {
      // Page storage unavailable: the hint comes back on the next load.
    }
  };
  return (
    <aside className="first-run-hint" aria-label="Getting started" data-testid="first-run-hint">
      <ol>
        <li>Focus the coding tool&apos;s window: keys go to the focused window.</li>
        <li>Pick its profile at the top right (or hold L2 and press Options).</li>
        <li>
          For Terminal,{" "}
          <button type="button" className="link-button" onClick={onOpenSettings}>
            <GearIcon size={12} /> choose your shell
          </button>{" "}
          (in the settings).
        </li>
      </ol>
      <button type="button" className="button-text hint-dismiss" onClick={dismiss}>
        Got it
      </button>
    </aside>
  );
}
