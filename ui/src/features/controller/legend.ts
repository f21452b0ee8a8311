// The interface's own description of what each control does, per profile, layer and terminal
// shell. It must agree with the engine's binding tables; it does not depend on the adapter mode.

import type { PlatformName, ProfileId, TerminalVariantId } from "../../bridge";

export const LEGEND_CONTROLS = [
  "L1",
  "L2",
  "R1",
  "R2",
  "dpad",
  "leftStick",
  "rightStick",
  "north",
  "east",
  "south",
  "west",
  "start",
  "select",
] as const;
export type LegendControl = (typeof LEGEND_CONTROLS)[number];

export interface LegendEntry {
  id: LegendControl;
  primary: string;
  secondary?: string;
  modifier?: "HOLD" | "TOGGLE";
  /** false marks the entry not available; absent means available. */
  available?: boolean;
  unavailableReason?: string;
}

export type MappingLegend = Record<LegendControl, LegendEntry>;

export interface LegendInputs {
  profile: ProfileId;
  commandLayer: boolean;
  variant: TerminalVariantId;
  dictationLocked: boolean;
  /** The backend's platform; chords posted on Linux differ for a few terminal actions. */
  platform?: PlatformName;
}

export const SELECT_SHELL_FIRST = "Select a Terminal shell first";
export const NO_SAFE_BINDING = "No safe direct binding";
export const BASH_NO_COMPLETION = "Bash/readline has no verified default binding";
export const ZSH_LINUX_NO_COMPLETION = "Zsh has no default previous-completion binding on Linux";

type Fields = Omit<LegendEntry, "id">;

const unavailable = (primary: string, reason: string = NO_SAFE_BINDING): Fields => ({
  primary,
  available: false,
  unavailableReason: reason,
});

/** Stick click labels: [label, has an action] per layer and profile. */
const STICK_CLICKS: Record<
  "base" | "command",
  Record<"leftStick" | "rightStick", Record<ProfileId, [string, boolean]>>
> = {
  base: {
    leftStick: {
      claude: ["Tasks", true],
      gemini: ["TODOs", true],
      codex: ["Agents", false],
      terminal: ["Unavailable", false],
    },
    rightStick: {
      claude: ["Transcript", true],
      gemini: ["Output detail", true],
      codex: ["Diff", true],
      terminal: ["Unavailable", false],
    },
  },
  command: {
    leftStick: {
      claude: ["Background", true],
      gemini: ["Background", true],
      codex: ["Goals", false],
      terminal: ["Unavailable", false],
    },
    rightStick: {
      claude: ["Permission details", false],
      gemini: ["Diagnostics", true],
      codex: ["Transcript", false],
      terminal: ["Unavailable", false],
    },
  },
};

function stick(
  layer: "base" | "command",
  control: "leftStick" | "rightStick",
  profile: ProfileId,
): Fields {
  const [label, hasAction] = STICK_CLICKS[layer][control][profile];
  return {
    primary: control === "leftStick" ? "Coarse move" : "Scroll output",
    secondary: `Click: ${label}${hasAction ? "" : " (unavailable)"}`,
  };
}

function baseLayer(profile: ProfileId, variant: TerminalVariantId): Record<LegendControl, Fields> {
  const terminal = profile === "terminal";
  const shellKnown = variant !== "unknown";
  return {
    L1: { primary: "Previous" },
    L2: { primary: "Command layer", secondary: "Hold for alternate actions", modifier: "HOLD" },
    R1: { primary: "Next" },
    R2: { primary: "Dictate", secondary: "Double-tap locks", modifier: "HOLD" },
    dpad: { primary: "Cursor" },
    leftStick: stick("base", "leftStick", profile),
    rightStick: stick("base", "rightStick", profile),
    north: { primary: profile === "gemini" || profile === "codex" ? "Queue" : "Complete" },
    east: { primary: "Correct" },
    south: { primary: "Submit" },
    west: { primary: "Interrupt", secondary: "Hold 350 ms" },
    start: !terminal
      ? unavailable("Commands")
      : shellKnown
        ? { primary: "Commands", secondary: "Search history" }
        : unavailable("Commands", SELECT_SHELL_FIRST),
    select: terminal
      ? { primary: "Context", secondary: "Paste clipboard" }
      : unavailable("Context"),
  };
}

function commandLayer(
  profile: ProfileId,
  variant: TerminalVariantId,
  platform: PlatformName,
): Record<LegendControl, Fields> {
  const terminal = profile === "terminal";
  const shellKnown = variant !== "unknown";
  /** A terminal entry that needs a known shell. */
  const shell = (primary: string, fields: Fields = { primary }): Fields =>
    shellKnown ? fields : unavailable(primary, SELECT_SHELL_FIRST);

  let north: Fields;
  if (!terminal) {
    north = profile === "codex" ? unavailable("Permission mode") : { primary: "Permission mode" };
  } else if (variant === "bash") {
    north = unavailable("Previous completion", BASH_NO_COMPLETION);
  } else if (variant === "zsh" && platform === "linux") {
    north = unavailable("Previous completion", ZSH_LINUX_NO_COMPLETION);
  } else {
    north = shell("Previous completion");
  }

  return {
    L1: { primary: "Page up" },
    L2: { primary: "Command layer", secondary: "Release for base actions", modifier: "HOLD" },
    R1: { primary: "Page down" },
    R2: { primary: "Dictate", secondary: "Double-tap locks", modifier: "HOLD" },
    dpad: terminal ? shell("Word / line") : { primary: "Word / line" },
    leftStick: stick("command", "leftStick", profile),
    rightStick: stick("command", "rightStick", profile),
    north,
    east: { primary: "Dismiss" },
    south: terminal ? shell("Multiline") : { primary: "Newline" },
    west: terminal ? shell("Clear line") : unavailable("Safe recovery"),
    start: { primary: "Profiles" },
    select: unavailable("Shell mode"),
  };
}

const DICTATION_LOCKED: Fields = {
  primary: "Dictation locked",
  secondary: "Double-tap unlocks",
  modifier: "TOGGLE",
};

/** One entry for each of the thirteen controls. */
export function mappingLegend(inputs: LegendInputs): MappingLegend {
  const fields = inputs.commandLayer
    ? commandLayer(inputs.profile, inputs.variant, inputs.platform ?? "unknown")
    : baseLayer(inputs.profile, inputs.variant);
  if (inputs.dictationLocked) fields.R2 = DICTATION_LOCKED;
  const legend = {} as MappingLegend;
  for (const id of LEGEND_CONTROLS) legend[id] = { id, ...fields[id] };
  return legend;
}
