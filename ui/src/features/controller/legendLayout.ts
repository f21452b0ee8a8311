// Where the legend's chips sit beside the drawing. Each column's slots start at their anchors'
// heights and are pushed apart to a minimum gap, then the column is shifted to stay inside the
// view. The result depends only on which controls have entries, never on live input.

import type { LegendControl } from "./legend";

export const DRAWING_WIDTH = 488.5535;
export const DRAWING_HEIGHT = 383.2438;

/** The drawing's box inside the view area, in percent of the view. */
export const DRAWING_BOX = { left: 29, top: 20.72, width: 42, height: 58.57 } as const;

export const SLOT_GAP = 11;
export const SLOT_MAX = 92;
export const SLOT_MIN = 8;
export const SINGLE_SLOT = 50;
/** The columns' inner edges, in percent of the view's width. */
export const LEFT_COLUMN_EDGE = 27;
export const RIGHT_COLUMN_EDGE = 73;

export interface ButtonPlacement {
  id: LegendControl;
  ps: string;
  xbox: string;
  position: "left" | "right";
  showMic?: boolean;
}

export const BUTTON_PLACEMENTS: readonly ButtonPlacement[] = Object.freeze([
  { id: "L1", ps: "L1", xbox: "LB", position: "left" },
  { id: "L2", ps: "L2", xbox: "LT", position: "left" },
  { id: "dpad", ps: "D-Pad", xbox: "D-Pad", position: "left" },
  { id: "leftStick", ps: "L3", xbox: "LS", position: "left" },
  { id: "select", ps: "Share", xbox: "View", position: "left" },
  { id: "R1", ps: "R1", xbox: "RB", position: "right" },
  { id: "R2", ps: "R2", xbox: "RT", position: "right", showMic: true },
  { id: "north", ps: "△", xbox: "Y", position: "right" },
  { id: "east", ps: "○", xbox: "B", position: "right" },
  { id: "south", ps: "✕", xbox: "A", position: "right" },
  { id: "west", ps: "□", xbox: "X", position: "right" },
  { id: "rightStick", ps: "R3", xbox: "RS", position: "right" },
  { id: "start", ps: "Options", xbox: "Menu", position: "right" },
]);

/** Anchor points in the drawing's own coordinates. */
export const ANCHORS: Readonly<Record<LegendControl, { x: number; y: number }>> = Object.freeze({
  L1: { x: 114, y: 88 },
  L2: { x: 126, y: 32 },
  dpad: { x: 109, y: 162 },
  leftStick: { x: 182, y: 221 },
  select: { x: 209, y: 152 },
  R1: { x: 375, y: 88 },
  R2: { x: 358, y: 32 },
  north: { x: 376, y: 133 },
  east: { x: 407, y: 163 },
  south: { x: 376, y: 194 },
  west: { x: 345, y: 163 },
  rightStick: { x: 307, y: 221 },
  start: { x: 280, y: 152 },
});

/** The key cap's text: one name when both are equal, else both joined. */
export function keyCapLabel(placement: ButtonPlacement): string {
  return placement.ps === placement.xbox ? placement.ps : `${placement.ps} / ${placement.xbox}`;
}

/** The view's usual shape, height over width. */
export const VIEW_RATIO = 9 / 16;

/**
 * The view's fit: its shape (height over width; taller than 16:9 when a narrow view needs room
 * for its chips) and, per control, its chip's height in percent of the view height: two
 * neighbouring slots lie at least the usual 11% apart, and at least half of each of their
 * chips plus a small margin. The drawing keeps its own shape and stays centred, so a taller
 * view only spreads the columns.
 */
export interface ViewFit {
  ratio: number;
  chipHeights: Readonly<Partial<Record<LegendControl, number>>>;
}

export const USUAL_FIT: ViewFit = Object.freeze({ ratio: VIEW_RATIO, chipHeights: {} });

/** Space between two chips of a column, in pixels. */
export const CHIP_MARGIN = 4;

/** An anchor in percent of the view area. */
export function anchorInView(id: LegendControl, ratio = VIEW_RATIO): { x: number; y: number } {
  const anchor = ANCHORS[id];
  const stretch = VIEW_RATIO / ratio;
  const top = 50 - (50 - DRAWING_BOX.top) * stretch;
  return {
    x: DRAWING_BOX.left + (anchor.x / DRAWING_WIDTH) * DRAWING_BOX.width,
    y: top + (anchor.y / DRAWING_HEIGHT) * DRAWING_BOX.height * stretch,
  };
}

function sortedColumn(position: "left" | "right", hasEntry: (id: LegendControl) => boolean) {
  const rows = BUTTON_PLACEMENTS.filter((p) => p.position === position && hasEntry(p.id));
  // The order of anchors by height is the same for every shape of the view.
  return rows.sort((a, b) => ANCHORS[a.id].y - ANCHORS[b.id].y);
}

/**
 * The fit for a view `width` px wide whose chips are `heights` px high: the usual 16:9 when
 * each column's chips fit in its 8% to 92% band, else just tall enough for the longer one.
 */
export function fitView(
  width: number,
  heights: Readonly<Partial<Record<LegendControl, number>>>,
  hasEntry: (id: LegendControl) => boolean = () => true,
): ViewFit {
  if (width <= 0) return USUAL_FIT;
  let span = 0;
  for (const position of ["left", "right"] as const) {
    const rows = sortedColumn(position, hasEntry);
    let column = 0;
    for (let i = 1; i < rows.length; i += 1) {
      column += ((heights[rows[i - 1]!.id] ?? 0) + (heights[rows[i]!.id] ?? 0)) / 2 + CHIP_MARGIN;
    }
    span = Math.max(span, column);
  }
  const height = Math.max(width * VIEW_RATIO, span / ((SLOT_MAX - SLOT_MIN) / 100));
  const chipHeights: Partial<Record<LegendControl, number>> = {};
  for (const [id, px] of Object.entries(heights) as [LegendControl, number][]) {
    chipHeights[id] = ((px + CHIP_MARGIN) / height) * 100;
  }
  return { ratio: height / width, chipHeights };
}

export interface LegendSlot {
  placement: ButtonPlacement;
  /** Vertical centre of the chip, percent of the view height. */
  slot: number;
  anchor: { x: number; y: number };
}

/** Slots of one column for the controls that have entries, top to bottom. */
export function layoutColumn(
  position: "left" | "right",
  hasEntry: (id: LegendControl) => boolean,
  fit: ViewFit = USUAL_FIT,
): LegendSlot[] {
  const rows = BUTTON_PLACEMENTS.filter((p) => p.position === position && hasEntry(p.id)).map(
    (placement) => ({ placement, anchor: anchorInView(placement.id, fit.ratio) }),
  );
  // Array.prototype.sort is stable: equal heights keep table order.
  rows.sort((a, b) => a.anchor.y - b.anchor.y);
  const half = (i: number) => (fit.chipHeights[rows[i]!.placement.id] ?? 0) / 2;
  const gapBefore = (i: number) => Math.max(SLOT_GAP, half(i - 1) + half(i));
  if (rows.length === 1) return [{ ...rows[0]!, slot: SINGLE_SLOT }];

  const slots = rows.map((row) => row.anchor.y);
  for (let i = 1; i < slots.length; i += 1) {
    if (slots[i]! < slots[i - 1]! + gapBefore(i)) slots[i] = slots[i - 1]! + gapBefore(i);
  }
  const excess = (slots.at(-1) ?? 0) - SLOT_MAX;
  if (excess > 0) for (let i = 0; i < slots.length; i += 1) slots[i] = slots[i]! - excess;
  const first = slots[0];
  if (first !== undefined && first < SLOT_MIN) {
    const shift = SLOT_MIN - first;
    for (let i = 0; i < slots.length; i += 1) slots[i] = slots[i]! + shift;
  }
  return rows.map((row, i) => ({ ...row, slot: slots[i]! }));
}
