import { describe, expect, it } from "vitest";

import { readSnapshot } from "../features/engine";
import { normalizeProfileId } from "./profiles";

describe("profile ids", () => {
  it.each([
    ["claude", "claude"],
    ["gemini", "gemini"],
    ["codex", "codex"],
    ["terminal", "terminal"],
    ["Claude", "claude"],
    ["GEMINI", "claude"],
    [" codex", "claude"],
    ["cursor", "claude"],
    ["", "claude"],
    [null, "claude"],
    [7, "claude"],
  ])("%j reads as %s", (id, expected) => {
    expect(normalizeProfileId(id)).toBe(expected);
  });

  it("reads an engine snapshot with unknown ids replaced by claude", () => {
    expect(
      readSnapshot({
        enabled: false,
        activeProfile: "copilot",
        activeAdapterMode: "optimized",
        terminalVariant: "fish" as never,
        availableProfiles: ["claude", "Gemini", "codex", "terminal"],
      }),
    ).toEqual({
      enabled: false,
      activeProfile: "claude",
      activeAdapterMode: "optimized",
      terminalVariant: "unknown",
      availableProfiles: ["claude", "claude", "codex", "terminal"],
      automaticProfile: false,
      savedTerminalVariant: "unknown",
    });
  });
});
