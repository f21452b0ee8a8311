import type { PlatformName } from "../bridge";

const KNOWN_PLATFORMS: readonly string[] = ["macos", "windows", "linux"];

/** "macos", "windows" and "linux" stand as reported; anything else is "unknown". */
export function normalizePlatform(name: unknown): PlatformName {
  return typeof name === "string" && KNOWN_PLATFORMS.includes(name)
    ? (name as PlatformName)
    : "unknown";
}
