// The lock hint shows on the first three page loads; page storage counts the showings.

import { PAGE_KEYS, type PageStorage } from "../../lib/persisted";

export const LOCK_HINT_LIMIT = 3;

/** Reads and advances the counter; true when the hint is granted for this page load. */
export function grantLockHint(storage: PageStorage | null = defaultStorage()): boolean {
  try {
    if (!storage) return true;
    const count = Number.parseInt(storage.getItem(PAGE_KEYS.voiceLockEducation) ?? "", 10);
    if (Number.isNaN(count)) {
      storage.setItem(PAGE_KEYS.voiceLockEducation, "1");
      return true;
    }
    if (count < LOCK_HINT_LIMIT) {
      storage.setItem(PAGE_KEYS.voiceLockEducation, String(count + 1));
      return true;
    }
    return false;
  } catch {
    return true;
  }
}

function defaultStorage(): PageStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
