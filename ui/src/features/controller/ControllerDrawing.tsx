// The controller drawing: a dual-grip controller outline split into named regions, each lit by
// one highlight key. Shapes are compound paths filled with the even-odd rule, so buttons read as
// rings with their glyphs drawn over them.

import { memo } from "react";

import { DRAWING_HEIGHT, DRAWING_WIDTH } from "./legendLayout";
import type { HighlightKey } from "./highlight";

function circle(cx: number, cy: number, r: number): string {
  return `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0Z`;
}

function ring(cx: number, cy: number, r: number, width = 4): string {
  return circle(cx, cy, r) + circle(cx, cy, r - width);
}

function roundRect(x: number, y: number, w: number, h: number, r: number): string {
  return (
    `M${x + r} ${y}h${w - 2 * r}a${r} ${r} 0 0 1 ${r} ${r}v${h - 2 * r}` +
    `a${r} ${r} 0 0 1 ${-r} ${r}h${-(w - 2 * r)}a${r} ${r} 0 0 1 ${-r} ${-r}` +
    `v${-(h - 2 * r)}a${r} ${r} 0 0 1 ${r} ${-r}Z`
  );
}

function roundRectRing(x: number, y: number, w: number, h: number, r: number, width = 4) {
  return (
    roundRect(x, y, w, h, r) +
    roundRect(x + width, y + width, w - 2 * width, h - 2 * width, Math.max(1, r - width))
  );
}

function triangle(
  cx: number,
  cy: number,
  size: number,
  direction: "up" | "down" | "left" | "right",
) {
  const s = size;
  switch (direction) {
    case "up":
      return `M${cx} ${cy - s}L${cx + s} ${cy + s * 0.7}H${cx - s}Z`;
    case "down":
      return `M${cx} ${cy + s}L${cx + s} ${cy - s * 0.7}H${cx - s}Z`;
    case "left":
      return `M${cx - s} ${cy}L${cx + s * 0.7} ${cy - s}V${cy + s}Z`;
    case "right":
      return `M${cx + s} ${cy}L${cx - s * 0.7} ${cy - s}V${cy + s}Z`;
  }
}

const BODY =
  "M130 100C180 94 308 94 358 100C400 96 440 104 458 140C480 190 488 300 476 350" +
  "C466 380 420 384 398 360C376 336 356 300 326 292C296 286 192 286 162 292" +
  "C132 300 112 336 90 360C68 384 22 380 12 350C2 300 8 190 30 140C48 104 88 96 130 100Z";

const DPAD = { x: 109, y: 162 };
const FACE = { north: [376, 133], east: [407, 163], south: [376, 194], west: [345, 163] } as const;
const FACE_R = 16;

interface Region {
  id: string;
  key: HighlightKey | null;
  d: string;
  kind: "body" | "plain" | "arrow";
}

const REGIONS: readonly Region[] = [
  { id: "controller-body", key: null, kind: "body", d: BODY },
  { id: "L2-trigger", key: "L2", kind: "plain", d: roundRectRing(94, 12, 64, 44, 18) },
  { id: "R2-trigger", key: "R2", kind: "plain", d: roundRectRing(326, 12, 64, 44, 18) },
  { id: "L1-shoulder-button", key: "L1", kind: "plain", d: roundRectRing(68, 74, 92, 26, 12) },
  { id: "R1-shoulder-button", key: "R1", kind: "plain", d: roundRectRing(329, 74, 92, 26, 12) },
  {
    id: "dpad-up-button",
    key: "dpad_up",
    kind: "plain",
    d: roundRectRing(97, 124, 24, 30, 5, 3.5),
  },
  {
    id: "dpad-down-button",
    key: "dpad_down",
    kind: "plain",
    d: roundRectRing(97, 170, 24, 30, 5, 3.5),
  },
  {
    id: "dpad-left-button",
    key: "dpad_left",
    kind: "plain",
    d: roundRectRing(71, 150, 30, 24, 5, 3.5),
  },
  {
    id: "dpad-right-button",
    key: "dpad_right",
    kind: "plain",
    d: roundRectRing(117, 150, 30, 24, 5, 3.5),
  },
  { id: "dpad-up-arrow", key: "dpad_up", kind: "arrow", d: triangle(DPAD.x, DPAD.y - 24, 5, "up") },
  {
    id: "dpad-down-arrow",
    key: "dpad_down",
    kind: "arrow",
    d: triangle(DPAD.x, DPAD.y + 24, 5, "down"),
  },
  {
    id: "dpad-left-arrow",
    key: "dpad_left",
    kind: "arrow",
    d: triangle(DPAD.x - 24, DPAD.y, 5, "left"),
  },
  {
    id: "dpad-right-arrow",
    key: "dpad_right",
    kind: "arrow",
    d: triangle(DPAD.x + 24, DPAD.y, 5, "right"),
  },
  { id: "left-stick-outer", key: "leftStickMove", kind: "plain", d: ring(182, 221, 32) },
  {
    id: "left-stick-inner",
    key: "leftStickClick",
    kind: "plain",
    d: ring(182, 221, 20, 5) + circle(182, 221, 6),
  },
  { id: "right-stick-outer", key: "rightStickMove", kind: "plain", d: ring(307, 221, 32) },
  {
    id: "right-stick-inner",
    key: "rightStickClick",
    kind: "plain",
    d: ring(307, 221, 20, 5) + circle(307, 221, 6),
  },
  { id: "select-button", key: "select", kind: "plain", d: roundRectRing(197, 145, 24, 14, 7, 3) },
  { id: "start-button", key: "start", kind: "plain", d: roundRectRing(268, 145, 24, 14, 7, 3) },
  { id: "button-north", key: "north", kind: "plain", d: ring(...FACE.north, FACE_R, 5) },
  { id: "button-east", key: "east", kind: "plain", d: ring(...FACE.east, FACE_R, 5) },
  { id: "button-south", key: "south", kind: "plain", d: ring(...FACE.south, FACE_R, 5) },
  { id: "button-west", key: "west", kind: "plain", d: ring(...FACE.west, FACE_R, 5) },
  {
    id: "button-north-arrow",
    key: "north",
    kind: "arrow",
    // A triangle outline.
    d:
      `M${FACE.north[0]} ${FACE.north[1] - 8}L${FACE.north[0] + 8} ${FACE.north[1] + 6}H${FACE.north[0] - 8}Z` +
      `M${FACE.north[0]} ${FACE.north[1] - 3.5}L${FACE.north[0] + 4.3} ${FACE.north[1] + 3.8}H${FACE.north[0] - 4.3}Z`,
  },
  { id: "button-east-arrow", key: "east", kind: "arrow", d: ring(...FACE.east, 7.5, 2.6) },
  {
    id: "button-south-arrow",
    key: "south",
    kind: "arrow",
    // A cross: two bars, drawn as one outline so the even-odd rule leaves no hole.
    d: (() => {
      const [x, y] = FACE.south;
      const a = 7.5;
      const t = 1.6;
      return (
        `M${x - a + t} ${y - a}L${x} ${y - t * 1.2}L${x + a - t} ${y - a}L${x + a} ${y - a + t}` +
        `L${x + t * 1.2} ${y}L${x + a} ${y + a - t}L${x + a - t} ${y + a}L${x} ${y + t * 1.2}` +
        `L${x - a + t} ${y + a}L${x - a} ${y + a - t}L${x - t * 1.2} ${y}L${x - a} ${y - a + t}Z`
      );
    })(),
  },
  {
    id: "button-west-arrow",
    key: "west",
    kind: "arrow",
    d: roundRectRing(FACE.west[0] - 7, FACE.west[1] - 7, 14, 14, 1.5, 2.6),
  },
];

/** The body's outline in black, drawn blurred under the drawing as its shadow. */
export function DrawingShadow() {
  return (
    <svg
      className="drawing-shadow"
      viewBox={`0 0 ${DRAWING_WIDTH} ${DRAWING_HEIGHT}`}
      aria-hidden="true"
      focusable="false"
    >
      <path d={BODY} fill="#000" />
    </svg>
  );
}

/** Every region id in the drawing, with its highlight key (null for the body). */
export const DRAWING_REGIONS: readonly { id: string; key: HighlightKey | null }[] = REGIONS.map(
  ({ id, key }) => ({ id, key }),
);

export interface ControllerDrawingProps {
  /** Active highlight keys as a signature text: sorted, space-separated. */
  lit: string;
}

/** Re-renders only when the set of lit keys changes. */
export const ControllerDrawing = memo(function ControllerDrawing({ lit }: ControllerDrawingProps) {
  const active = new Set(lit.split(" "));
  return (
    <svg
      className="controller-drawing"
      viewBox={`0 0 ${DRAWING_WIDTH} ${DRAWING_HEIGHT}`}
      role="img"
      aria-label="Controller"
      data-testid="controller-drawing"
    >
      {REGIONS.map((region) => {
        const on = region.key !== null && active.has(region.key);
        return (
          <path
            key={region.id}
            id={region.id}
            className={`region region-${region.kind}${on ? " lit" : ""}`}
            data-lit={on ? "true" : undefined}
            fillRule="evenodd"
            d={region.d}
          />
        );
      })}
    </svg>
  );
});
