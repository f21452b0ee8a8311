// When the controller setup wizard shows: a short wait after the page finds no controller,
// unless skipped in this run; a poll that finds a controller closes it.

import { useCallback, useEffect, useState } from "react";

import { useControllerSource, useControllerValue } from "../lib/pageContext";

export const WIZARD_DELAY_MS = 1500;

export interface SetupWizard {
  isOpen: boolean;
  open: () => void;
  skip: () => void;
  /** Polls the controller at once. */
  check: () => void;
}

export function useSetupWizard(): SetupWizard {
  const controllerPoll = useControllerSource();
  const connected = useControllerValue((state) => state.connected);
  const [isOpen, setOpen] = useState(false);
  const [dismissed, setDismissed] = useState(false);

  // Closed from the poll itself, not from the next render of its answer.
  useEffect(
    () =>
      controllerPoll.subscribe(() => {
        if (controllerPoll.getSnapshot().connected) setOpen(false);
      }),
    [controllerPoll],
  );

  useEffect(() => {
    if (connected || dismissed || isOpen) return;
    const timer = setTimeout(() => setOpen(true), WIZARD_DELAY_MS);
    return () => clearTimeout(timer);
  }, [connected, dismissed, isOpen]);

  const open = useCallback(() => setOpen(true), []);
  const skip = useCallback(() => {
    setOpen(false);
    setDismissed(true);
  }, []);
  const check = useCallback(() => void controllerPoll.pollOnce(), [controllerPoll]);
  return { isOpen, open, skip, check };
}
