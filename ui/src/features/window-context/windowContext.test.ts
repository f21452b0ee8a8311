import { describe, expect, it } from "vitest";

import { appGlyph, displayTitle, fileBadge, needsScreenRecordingNotice } from "./windowContext";

describe("window context rules", () => {
  it.each([
    ["", ""],
    ["a".repeat(40), "a".repeat(40)],
    ["a".repeat(41), `${"a".repeat(37)}...`],
    ["main.ts — thumbdeck — Visual Studio Code", "main.ts — thumbdeck — Visual Studio Code"],
    // Characters, not UTF-16 units: an emoji counts once and is never split.
    [`${"😀".repeat(38)}xyz`, `${"😀".repeat(37)}...`],
  ])("title %j shows as %j", (title, shown) => {
    expect(displayTitle(title)).toBe(shown);
  });

  it.each([
    ["ts", "TypeScript", "96,165,250"],
    ["TSX", "React TSX", "96,165,250"],
    ["Dockerfile", "Docker", "96,165,250"],
    ["yml", "YAML", "248,113,113"],
    ["h", "Header", "216,180,254"],
    ["toml", "TOML", "107,114,128"],
  ])("extension %s has the %s badge", (extension, label, rgb) => {
    expect(fileBadge(extension)).toEqual({ label, rgb });
  });

  it.each([null, undefined, "", "txt", "constructor", "__proto__", ".ts"])(
    "extension %j has no badge",
    (extension) => {
      expect(fileBadge(extension)).toBeNull();
    },
  );

  it.each([
    ["vscode", "code"],
    ["xcode", "code"],
    ["terminal", "terminal"],
    ["safari", "globe"],
    ["discord", "chat"],
    ["figma", "design"],
    ["unknown", "window"],
    ["toString", "window"],
  ])("app id %s draws the %s glyph", (appId, glyph) => {
    expect(appGlyph(appId)).toBe(glyph);
  });

  it.each([
    ["macos", "Code", "", true],
    ["macos", "Unknown", "", false],
    ["macos", "Code", "main.ts", false],
    ["linux", "Code", "", false],
    ["unknown", "Code", "", false],
  ])("on %s, app %s with title %j: notice %s", (platform, app, title, shown) => {
    expect(needsScreenRecordingNotice(platform, app, title)).toBe(shown);
  });
});
