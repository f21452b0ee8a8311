// The four tool profiles the interface knows, in the order it lists them everywhere, with their
// labels, descriptions, accents and window themes.

import { PROFILE_IDS, type ProfileId } from "../bridge";

export interface ProfileInfo {
  id: ProfileId;
  label: string;
  description: string;
  /** Accent colour; Gemini has a second one. */
  accent: string;
  accent2?: string;
}

export interface ProfileTheme {
  /** Window background: diagonal gradient. */
  windowFrom: string;
  windowTo: string;
  /** Title bar, left to right. */
  titleFrom: string;
  titleTo: string;
  /** Sidebar, top to bottom. */
  sidebarFrom: string;
  sidebarTo: string;
  /** Card background. */
  cardFrom: string;
  cardTo: string;
}

export const PROFILES: readonly ProfileInfo[] = Object.freeze([
  {
    id: "claude",
    label: "Claude Code",
    description: "Anthropic's AI assistant",
    accent: "#e07856",
  },
  {
    id: "gemini",
    label: "Gemini CLI",
    description: "Google's multimodal AI",
    accent: "#4285f4",
    accent2: "#ea4335",
  },
  { id: "codex", label: "Codex", description: "OpenAI's code model", accent: "#10a37f" },
  {
    id: "terminal",
    label: "Terminal",
    description: "Command-line interface",
    accent: "#00ff00",
  },
]);

/** Any id outside the four known ones reads as claude. */
export function normalizeProfileId(id: unknown): ProfileId {
  return typeof id === "string" && (PROFILE_IDS as readonly string[]).includes(id)
    ? (id as ProfileId)
    : "claude";
}

export function profileInfo(id: ProfileId): ProfileInfo {
  return PROFILES.find((profile) => profile.id === id) ?? PROFILES[0]!;
}

/** `rgb(r g b / a)` of a six-digit hex colour. */
export function rgba(hex: string, alpha: number): string {
  const value = Number.parseInt(hex.slice(1), 16);
  return `rgb(${(value >> 16) & 0xff} ${(value >> 8) & 0xff} ${value & 0xff} / ${alpha})`;
}

export function profileTheme(id: ProfileId): ProfileTheme {
  const { accent, accent2 } = profileInfo(id);
  switch (id) {
    case "gemini": {
      const second = accent2 ?? accent;
      return {
        windowFrom: "#1a1f3a",
        windowTo: "#2a1a2a",
        titleFrom: rgba(accent, 0.2),
        titleTo: rgba(second, 0.2),
        sidebarFrom: rgba(accent, 0.15),
        sidebarTo: rgba(second, 0.15),
        cardFrom: rgba(accent, 0.1),
        cardTo: rgba(second, 0.1),
      };
    }
    case "codex":
      return {
        windowFrom: "#1a1a1a",
        windowTo: "#000000",
        titleFrom: rgba(accent, 0.2),
        titleTo: "#000000",
        sidebarFrom: rgba(accent, 0.15),
        sidebarTo: "#000000",
        cardFrom: rgba(accent, 0.05),
        cardTo: rgba(accent, 0.05),
      };
    case "terminal":
      return {
        windowFrom: "#000000",
        windowTo: "#001a00",
        titleFrom: rgba(accent, 0.1),
        titleTo: "#000000",
        sidebarFrom: rgba(accent, 0.1),
        sidebarTo: "#000000",
        cardFrom: rgba(accent, 0.05),
        cardTo: rgba(accent, 0.05),
      };
    case "claude":
    default:
      return {
        windowFrom: "#2d2d2d",
        windowTo: "#1a1a1a",
        titleFrom: rgba(accent, 0.2),
        titleTo: "#2d2d2d",
        sidebarFrom: rgba(accent, 0.15),
        sidebarTo: "#1a1a1a",
        cardFrom: rgba(accent, 0.05),
        cardTo: rgba(accent, 0.05),
      };
  }
}
