// Colour arithmetic for accent-coloured surfaces: relative luminance, contrast ratio, the
// better-contrasting text colour, and lightening towards white.

const HEX6 = /^#?([0-9a-f]{6})$/i;

function channels(hex: string): [number, number, number] | null {
  const match = HEX6.exec(hex.trim());
  if (!match?.[1]) return null;
  const value = Number.parseInt(match[1], 16);
  return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff];
}

function linear(channel: number): number {
  const c = channel / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

/** Relative luminance of a six-digit hex colour; 0 for anything else. */
export function luminance(hex: string): number {
  const rgb = channels(hex);
  if (!rgb) return 0;
  return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

export function contrastRatio(a: string, b: string): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

export const DARK_TEXT = "#0a0a0f";
export const LIGHT_TEXT = "#ffffff";

/** #0a0a0f when it contrasts at least as well with the background as white does, else white. */
export function textOn(background: string): string {
  return contrastRatio(DARK_TEXT, background) >= contrastRatio(LIGHT_TEXT, background)
    ? DARK_TEXT
    : LIGHT_TEXT;
}

/** Moves each channel the fraction f of the way to 255; anything not six hex digits stays. */
export function lighten(hex: string, f: number): string {
  const rgb = channels(hex);
  if (!rgb) return hex;
  const out = rgb.map((d) =>
    Math.min(255, Math.max(0, Math.round(d + (255 - d) * f)))
      .toString(16)
      .padStart(2, "0"),
  );
  return `#${out.join("")}`;
}

const FIRST_HEX = /#[0-9a-f]{6}(?![0-9a-f])/i;

/** The first six-digit hex colour in an accent description; #888888 when there is none. */
export function accentHex(accent: string): string {
  return FIRST_HEX.exec(accent)?.[0] ?? "#888888";
}
