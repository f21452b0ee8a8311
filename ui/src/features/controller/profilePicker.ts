// The profile pill's text, and the controller's requests to open the profile menu. The engine keeps a short log of action
// events; every poll returns all of it. Each event is handled once, in sequence order: the page
// remembers the greatest sequence it has handled, starting from 0 at page load, so a reload
// handles whatever the log still holds.

import type { ActionEvent } from "../../bridge";

export const PROFILE_PICKER_ACTION = "profile_picker";

export interface PickerScan {
  /** The greatest sequence handled after this scan. */
  lastHandled: number;
  /** Available profile-picker events among the new ones. */
  requests: number;
}

export function scanActionEvents(lastHandled: number, events: readonly ActionEvent[]): PickerScan {
  const fresh = events
    .filter((event) => event.sequence > lastHandled)
    .sort((a, b) => a.sequence - b.sequence);
  let requests = 0;
  let greatest = lastHandled;
  for (const event of fresh) {
    greatest = Math.max(greatest, event.sequence);
    if (event.available && event.semanticAction === PROFILE_PICKER_ACTION) requests += 1;
  }
  return { lastHandled: greatest, requests };
}

/** The pill's text: the profile's label, "Auto · " before it while the profile follows focus. */
export function pillLabel(profileLabel: string, automatic: boolean): string {
  return automatic ? `Auto · ${profileLabel}` : profileLabel;
}
