import { describe, expect, it } from "vitest";

import { type ControllerState, INITIAL_CONTROLLER_STATE } from "../../bridge";
import { activeHighlights } from "./highlight";

const state = (
  buttons: Record<string, boolean>,
  axes: Record<string, number | null> = {},
  connected = true,
): ControllerState => ({ ...INITIAL_CONTROLLER_STATE, connected, buttons, axes });

const lit = (s: ControllerState) => [...activeHighlights(s)].sort();

describe("highlight test", () => {
  it.each<[string, ControllerState, string[]]>([
    ["nothing pressed", state({ south: false }), []],
    ["south", state({ south: true }), ["south"]],
    ["shoulders map to L1/R1", state({ left_shoulder: true, right_shoulder: true }), ["L1", "R1"]],
    ["stick clicks", state({ left_stick: true }), ["leftStick", "leftStickClick"]],
    [
      "one d-pad direction lights the d-pad entry",
      state({ dpad_left: true }),
      ["dpad", "dpad_left"],
    ],
    ["trigger at exactly 0.3 is not lit", state({}, { left_trigger: 0.3, right_trigger: 0.3 }), []],
    [
      "trigger at 0.31 is lit",
      state({}, { left_trigger: 0.31, right_trigger: 0.31 }),
      ["L2", "R2"],
    ],
    [
      "stick at exactly 0.2 on both axes is not moved",
      state({}, { left_x: 0.2, left_y: -0.2 }),
      [],
    ],
    ["stick past 0.2 on one axis", state({}, { right_y: -0.21 }), ["rightStick", "rightStickMove"]],
    ["missing and null axes count as 0", state({}, { left_trigger: null }), []],
    [
      "a disconnected controller lights nothing",
      state({ south: true, start: true }, { left_trigger: 1, left_x: 1 }, false),
      [],
    ],
  ])("%s", (_name, input, expected) => {
    expect(lit(input)).toEqual(expected);
  });
});
