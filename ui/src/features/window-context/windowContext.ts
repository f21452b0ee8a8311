// How the active window card reads a window context: the title rule, the file badge table and
// the application icon choice.

export const TITLE_LIMIT = 40;
const TITLE_KEEP = 37;

/** A title longer than 40 characters shows its first 37 and "...". */
export function displayTitle(title: string): string {
  const characters = Array.from(title);
  return characters.length > TITLE_LIMIT ? `${characters.slice(0, TITLE_KEEP).join("")}...` : title;
}

export interface FileBadge {
  label: string;
  /** "r,g,b" */
  rgb: string;
}

const BLUE = "96,165,250";
const YELLOW = "250,204,21";
const GREEN = "74,222,128";
const RED = "248,113,113";
const ORANGE = "249,115,22";

const BADGES: Readonly<Record<string, FileBadge>> = Object.freeze({
  ts: { label: "TypeScript", rgb: BLUE },
  tsx: { label: "React TSX", rgb: BLUE },
  cpp: { label: "C++", rgb: BLUE },
  sql: { label: "SQL", rgb: BLUE },
  dockerfile: { label: "Docker", rgb: BLUE },
  js: { label: "JavaScript", rgb: YELLOW },
  jsx: { label: "React JSX", rgb: YELLOW },
  py: { label: "Python", rgb: GREEN },
  sh: { label: "Shell", rgb: GREEN },
  bash: { label: "Bash", rgb: GREEN },
  zsh: { label: "Zsh", rgb: GREEN },
  rs: { label: "Rust", rgb: "251,146,60" },
  go: { label: "Go", rgb: "34,211,238" },
  rb: { label: "Ruby", rgb: RED },
  yaml: { label: "YAML", rgb: RED },
  yml: { label: "YAML", rgb: RED },
  java: { label: "Java", rgb: ORANGE },
  swift: { label: "Swift", rgb: ORANGE },
  html: { label: "HTML", rgb: ORANGE },
  kt: { label: "Kotlin", rgb: "192,132,252" },
  c: { label: "C", rgb: "147,197,253" },
  h: { label: "Header", rgb: "216,180,254" },
  cs: { label: "C#", rgb: "34,197,94" },
  php: { label: "PHP", rgb: "129,140,248" },
  css: { label: "CSS", rgb: "59,130,246" },
  scss: { label: "SCSS", rgb: "244,114,182" },
  json: { label: "JSON", rgb: "234,179,8" },
  md: { label: "Markdown", rgb: "156,163,175" },
  toml: { label: "TOML", rgb: "107,114,128" },
});

/** The badge for a file extension (matched lower-cased), or null when it has none. */
export function fileBadge(extension: string | null | undefined): FileBadge | null {
  if (!extension) return null;
  const key = extension.toLowerCase();
  return Object.hasOwn(BADGES, key) ? BADGES[key]! : null;
}

export type AppGlyph = "code" | "terminal" | "globe" | "chat" | "design" | "window";

const APP_GLYPHS: Readonly<Record<string, AppGlyph>> = Object.freeze({
  vscode: "code",
  cursor: "code",
  jetbrains: "code",
  xcode: "code",
  terminal: "terminal",
  chrome: "globe",
  firefox: "globe",
  safari: "globe",
  slack: "chat",
  discord: "chat",
  figma: "design",
});

export function appGlyph(appId: string): AppGlyph {
  return Object.hasOwn(APP_GLYPHS, appId) ? APP_GLYPHS[appId]! : "window";
}

/** On macOS a known application with an empty title means the system withheld titles. */
export function needsScreenRecordingNotice(
  platform: string,
  appName: string,
  windowTitle: string,
): boolean {
  return platform === "macos" && appName !== "Unknown" && windowTitle === "";
}

export const SCREEN_RECORDING_SETTINGS =
  "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
