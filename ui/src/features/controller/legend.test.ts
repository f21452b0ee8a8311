import { describe, expect, it } from "vitest";

import { PROFILE_IDS, type ProfileId, type TerminalVariantId } from "../../bridge";
import {
  BASH_NO_COMPLETION,
  ZSH_LINUX_NO_COMPLETION,
  LEGEND_CONTROLS,
  type LegendControl,
  type LegendInputs,
  NO_SAFE_BINDING,
  SELECT_SHELL_FIRST,
  mappingLegend,
} from "./legend";

const legend = (
  profile: ProfileId,
  commandLayer = false,
  variant: TerminalVariantId = "zsh",
  dictationLocked = false,
) => mappingLegend({ profile, commandLayer, variant, dictationLocked });

/** An entry in a compact form: primary | secondary | modifier | reason when unavailable. */
function row(input: LegendInputs, id: LegendControl): string {
  const entry = mappingLegend(input)[id];
  return [
    entry.primary,
    entry.secondary ?? "",
    entry.modifier ?? "",
    entry.available === false ? `N/A: ${entry.unavailableReason}` : "",
  ].join(" | ");
}

const base = (profile: ProfileId, variant: TerminalVariantId = "zsh"): LegendInputs => ({
  profile,
  commandLayer: false,
  variant,
  dictationLocked: false,
});
const command = (profile: ProfileId, variant: TerminalVariantId = "zsh"): LegendInputs => ({
  ...base(profile, variant),
  commandLayer: true,
});

describe("mapping legend", () => {
  it("has one entry per control in every profile, layer, shell and lock state", () => {
    for (const profile of PROFILE_IDS) {
      for (const layer of [false, true]) {
        for (const variant of ["unknown", "zsh", "bash", "powershell"] as const) {
          for (const locked of [false, true]) {
            const entries = legend(profile, layer, variant, locked);
            expect(Object.keys(entries).sort()).toEqual([...LEGEND_CONTROLS].sort());
            for (const id of LEGEND_CONTROLS) {
              expect(entries[id].id).toBe(id);
              if (entries[id].available === false)
                expect(entries[id].unavailableReason).toBeTruthy();
            }
          }
        }
      }
    }
  });

  it.each<[string, LegendInputs, LegendControl, string]>([
    // Base layer, shared rows.
    ["base L1", base("claude"), "L1", "Previous |  |  | "],
    ["base L2", base("codex"), "L2", "Command layer | Hold for alternate actions | HOLD | "],
    ["base R2", base("gemini"), "R2", "Dictate | Double-tap locks | HOLD | "],
    ["base west", base("terminal"), "west", "Interrupt | Hold 350 ms |  | "],
    // Base layer, per profile.
    ["claude north", base("claude"), "north", "Complete |  |  | "],
    ["gemini north", base("gemini"), "north", "Queue |  |  | "],
    ["codex north", base("codex"), "north", "Queue |  |  | "],
    ["terminal north", base("terminal"), "north", "Complete |  |  | "],
    ["claude left click", base("claude"), "leftStick", "Coarse move | Click: Tasks |  | "],
    ["gemini left click", base("gemini"), "leftStick", "Coarse move | Click: TODOs |  | "],
    [
      "codex left click",
      base("codex"),
      "leftStick",
      "Coarse move | Click: Agents (unavailable) |  | ",
    ],
    ["codex right click", base("codex"), "rightStick", "Scroll output | Click: Diff |  | "],
    [
      "terminal right click",
      base("terminal"),
      "rightStick",
      "Scroll output | Click: Unavailable (unavailable) |  | ",
    ],
    ["claude start", base("claude"), "start", `Commands |  |  | N/A: ${NO_SAFE_BINDING}`],
    ["codex select", base("codex"), "select", `Context |  |  | N/A: ${NO_SAFE_BINDING}`],
    ["terminal start", base("terminal", "bash"), "start", "Commands | Search history |  | "],
    [
      "terminal start, no shell",
      base("terminal", "unknown"),
      "start",
      `Commands |  |  | N/A: ${SELECT_SHELL_FIRST}`,
    ],
    [
      "terminal select, no shell",
      base("terminal", "unknown"),
      "select",
      "Context | Paste clipboard |  | ",
    ],
    // Command layer.
    ["command L1", command("claude"), "L1", "Page up |  |  | "],
    ["command L2", command("claude"), "L2", "Command layer | Release for base actions | HOLD | "],
    ["command start", command("terminal"), "start", "Profiles |  |  | "],
    ["command select", command("gemini"), "select", `Shell mode |  |  | N/A: ${NO_SAFE_BINDING}`],
    ["claude permission", command("claude"), "north", "Permission mode |  |  | "],
    [
      "codex permission",
      command("codex"),
      "north",
      `Permission mode |  |  | N/A: ${NO_SAFE_BINDING}`,
    ],
    ["claude newline", command("claude"), "south", "Newline |  |  | "],
    ["claude recovery", command("claude"), "west", `Safe recovery |  |  | N/A: ${NO_SAFE_BINDING}`],
    [
      "claude right click",
      command("claude"),
      "rightStick",
      "Scroll output | Click: Permission details (unavailable) |  | ",
    ],
    [
      "gemini right click",
      command("gemini"),
      "rightStick",
      "Scroll output | Click: Diagnostics |  | ",
    ],
    [
      "codex left click",
      command("codex"),
      "leftStick",
      "Coarse move | Click: Goals (unavailable) |  | ",
    ],
    // Terminal shells in the command layer.
    ["zsh completion", command("terminal", "zsh"), "north", "Previous completion |  |  | "],
    [
      "powershell completion",
      command("terminal", "powershell"),
      "north",
      "Previous completion |  |  | ",
    ],
    [
      "bash completion",
      command("terminal", "bash"),
      "north",
      `Previous completion |  |  | N/A: ${BASH_NO_COMPLETION}`,
    ],
    [
      "zsh completion on Linux",
      { ...command("terminal", "zsh"), platform: "linux" },
      "north",
      `Previous completion |  |  | N/A: ${ZSH_LINUX_NO_COMPLETION}`,
    ],
    [
      "powershell completion on Linux",
      { ...command("terminal", "powershell"), platform: "linux" },
      "north",
      "Previous completion |  |  | ",
    ],
    ["terminal multiline", command("terminal", "bash"), "south", "Multiline |  |  | "],
    ["terminal clear line", command("terminal", "powershell"), "west", "Clear line |  |  | "],
    ["terminal word / line", command("terminal", "zsh"), "dpad", "Word / line |  |  | "],
  ])("%s", (_name, input, id, expected) => {
    expect(row(input, id)).toBe(expected);
  });

  it("marks every shell-dependent terminal entry when no shell is selected", () => {
    const unavailableIds = (input: LegendInputs) =>
      Object.values(mappingLegend(input))
        .filter((entry) => entry.unavailableReason === SELECT_SHELL_FIRST)
        .map((entry) => entry.id)
        .sort();
    expect(unavailableIds(base("terminal", "unknown"))).toEqual(["start"]);
    expect(unavailableIds(command("terminal", "unknown"))).toEqual([
      "dpad",
      "north",
      "south",
      "west",
    ]);
    expect(unavailableIds(command("terminal", "zsh"))).toEqual([]);
    // Shells only matter to the terminal profile.
    expect(legend("claude", true, "unknown")).toEqual(legend("claude", true, "bash"));
  });

  it("shows the dictation lock on R2 in both layers and nothing else changes", () => {
    for (const layer of [false, true]) {
      const locked = legend("gemini", layer, "zsh", true);
      expect(locked.R2).toEqual({
        id: "R2",
        primary: "Dictation locked",
        secondary: "Double-tap unlocks",
        modifier: "TOGGLE",
      });
      expect({ ...locked, R2: null }).toEqual({
        ...legend("gemini", layer, "zsh", false),
        R2: null,
      });
    }
  });
});
