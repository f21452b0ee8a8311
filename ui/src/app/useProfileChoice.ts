// The profile the page shows: the one chosen by hand, or, while it follows the focused terminal
// (Automatic), the backend's. The backend's profile follows a hand-made choice.

import { useCallback, useEffect, useState } from "react";

import type { ProfileId } from "../bridge";
import { useEngine } from "../features/engine";

export interface ProfileChoice {
  profile: ProfileId;
  automatic: boolean;
  choose: (profile: ProfileId) => void;
  chooseAutomatic: () => void;
}

export function useProfileChoice(): ProfileChoice {
  const { control: engine, state } = useEngine();
  const [chosen, setChosen] = useState<ProfileId>("claude");
  const automatic = state.isReady && state.automaticProfile;
  const profile = automatic ? state.activeProfile : chosen;

  // The backend's profile follows the page's selection: at start and on every change, unless
  // it follows the focused terminal (Automatic).
  useEffect(() => {
    if (!state.isReady || state.automaticProfile) return;
    void engine.setActiveProfile(chosen);
  }, [engine, chosen, state.isReady, state.automaticProfile]);

  // A profile chosen by hand pins it, also when it is the one already shown.
  const choose = useCallback(
    (next: ProfileId) => {
      setChosen(next);
      if (automatic) void engine.setActiveProfile(next);
    },
    [engine, automatic],
  );
  const chooseAutomatic = useCallback(() => void engine.setAutomaticProfile(true), [engine]);
  return { profile, automatic, choose, chooseAutomatic };
}
