import { describe, expect, it } from "vitest";

import { accentHex, contrastRatio, lighten, luminance, textOn } from "./color";

describe("colour rules", () => {
  it.each([
    ["#000000", 0],
    ["#ffffff", 1],
    ["#FFFFFF", 1],
    // Channel 10/255 = 0.0392 sits just under the 0.03928 knee: the linear branch.
    ["#0a0a0a", 10 / 255 / 12.92],
    ["#ff0000", 0.2126],
    ["#00ff00", 0.7152],
    ["#e07856", 0.2126 * 0.7454 + 0.7152 * 0.1878 + 0.0722 * 0.0931],
    ["#fff", 0],
    ["red", 0],
    ["#12345g", 0],
    ["", 0],
  ])("luminance(%s) = %f", (hex, expected) => {
    expect(luminance(hex)).toBeCloseTo(expected, 3);
  });

  it("computes the contrast ratio either way round", () => {
    expect(contrastRatio("#ffffff", "#000000")).toBeCloseTo(21, 5);
    expect(contrastRatio("#000000", "#ffffff")).toBeCloseTo(21, 5);
    expect(contrastRatio("#777777", "#777777")).toBe(1);
  });

  it.each([
    // Every profile accent takes the dark text; a deep blue and black take white.
    ["#e07856", "#0a0a0f"],
    ["#4285f4", "#0a0a0f"],
    ["#10a37f", "#0a0a0f"],
    ["#00ff00", "#0a0a0f"],
    ["#1e3a8a", "#ffffff"],
    ["#000000", "#ffffff"],
    // Not six digits: luminance 0, like black.
    ["nonsense", "#ffffff"],
  ])("text on %s is %s", (background, expected) => {
    expect(textOn(background)).toBe(expected);
  });

  it.each([
    ["#000000", 0.5, "#808080"],
    ["#e07856", 0.5, "#f0bcab"],
    ["#4285f4", 0, "#4285f4"],
    ["#4285F4", 1, "#ffffff"],
    ["#123", 0.5, "#123"],
    ["teal", 0.5, "teal"],
  ])("lighten(%s, %f) = %s", (hex, f, expected) => {
    expect(lighten(hex, f)).toBe(expected);
  });

  it.each([
    ["#e07856", "#e07856"],
    ["#4285f4, second colour #ea4335", "#4285f4"],
    ["linear-gradient(#10a37f, #000000)", "#10a37f"],
    ["#fff and #abcdef0", "#888888"],
    ["none", "#888888"],
  ])("the accent hex of %j is %s", (accent, expected) => {
    expect(accentHex(accent)).toBe(expected);
  });
});
