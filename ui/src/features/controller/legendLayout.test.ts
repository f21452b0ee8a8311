import { describe, expect, it } from "vitest";

import { LEGEND_CONTROLS, type LegendControl } from "./legend";
import {
  BUTTON_PLACEMENTS,
  anchorInView,
  fitView,
  keyCapLabel,
  layoutColumn,
} from "./legendLayout";

const rounded = (position: "left" | "right", has: (id: LegendControl) => boolean) =>
  layoutColumn(position, has).map(({ placement, slot }) => [
    placement.id,
    Math.round(slot * 100) / 100,
  ]);

const all = () => true;

describe("legend slot layout", () => {
  it("places all thirteen controls at the known slots", () => {
    expect(rounded("left", all)).toEqual([
      ["L2", 25.61],
      ["L1", 36.61],
      ["select", 47.61],
      ["dpad", 58.61],
      ["leftStick", 69.61],
    ]);
    // east and west share an anchor height and keep table order; the column is pulled up so
    // the last slot sits at 92.
    expect(rounded("right", all)).toEqual([
      ["R2", 15],
      ["R1", 26],
      ["north", 37],
      ["start", 48],
      ["east", 59],
      ["west", 70],
      ["south", 81],
      ["rightStick", 92],
    ]);
  });

  it.each<[string, "left" | "right", LegendControl[], [string, number][]]>([
    ["a single row sits at 50", "left", ["dpad"], [["dpad", 50]]],
    [
      "rows far apart keep their anchors",
      "left",
      ["L2", "leftStick"],
      [
        ["L2", 25.61],
        ["leftStick", 54.49],
      ],
    ],
    ["no rows, no slots", "right", [], []],
  ])("%s", (_name, position, ids, expected) => {
    expect(rounded(position, (id) => ids.includes(id))).toEqual(expected);
  });

  it("every control has one placement and a key cap text", () => {
    expect(BUTTON_PLACEMENTS.map((p) => p.id).sort()).toEqual([...LEGEND_CONTROLS].sort());
    const caps = Object.fromEntries(BUTTON_PLACEMENTS.map((p) => [p.id, keyCapLabel(p)]));
    expect(caps).toMatchObject({
      L1: "L1 / LB",
      north: "△ / Y",
      dpad: "D-Pad",
      start: "Options / Menu",
    });
  });

  it("a narrow view grows taller so its chips stay apart; a wide one keeps 16:9 and 11%", () => {
    const all = Object.fromEntries(BUTTON_PLACEMENTS.map((p) => [p.id, 36])) as Record<
      LegendControl,
      number
    >;
    const wide = fitView(896, all);
    expect(wide.ratio).toBe(9 / 16);
    expect(layoutColumn("right", () => true, wide).map((r) => r.slot)).toEqual(
      layoutColumn("right", () => true).map((r) => r.slot),
    );

    const tall = { ...all, start: 60 };
    const narrow = fitView(496, tall);
    const height = narrow.ratio * 496;
    expect(narrow.ratio).toBeGreaterThan(9 / 16);
    const rows = layoutColumn("right", () => true, narrow);
    for (let i = 1; i < rows.length; i += 1) {
      const needed = (tall[rows[i - 1]!.placement.id] + tall[rows[i]!.placement.id]) / 2 + 4;
      expect(((rows[i]!.slot - rows[i - 1]!.slot) / 100) * height).toBeGreaterThanOrEqual(
        needed - 1e-6,
      );
    }
    expect(rows[0]!.slot).toBeGreaterThanOrEqual(8 - 1e-9);
    expect(rows.at(-1)!.slot).toBeLessThanOrEqual(92 + 1e-9);
    // The drawing keeps its shape: an anchor's height in pixels from the view's middle is the
    // same in the taller view as in the usual one.
    const fromMiddle = (ratio: number) => ((anchorInView("R2", ratio).y - 50) / 100) * ratio * 496;
    expect(fromMiddle(narrow.ratio)).toBeCloseTo(fromMiddle(9 / 16), 6);
  });
});
