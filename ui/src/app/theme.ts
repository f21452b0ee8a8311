// The frame's colours for a profile, as the custom properties the stylesheets read.

import type { CSSProperties } from "react";

import type { ProfileId } from "../bridge";
import { profileInfo, profileTheme } from "../lib/profiles";

export function themeStyle(profile: ProfileId): CSSProperties {
  const info = profileInfo(profile);
  const theme = profileTheme(profile);
  return {
    "--accent": info.accent,
    "--accent-2": info.accent2 ?? info.accent,
    "--window-from": theme.windowFrom,
    "--window-to": theme.windowTo,
    "--title-from": theme.titleFrom,
    "--title-to": theme.titleTo,
    "--sidebar-from": theme.sidebarFrom,
    "--sidebar-to": theme.sidebarTo,
    "--card-from": theme.cardFrom,
    "--card-to": theme.cardTo,
  } as CSSProperties;
}
