import { readFileSync } from "node:fs";

import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

/** The program's version, read from the one place it is written: the top-level project() call. */
function projectVersion(): string {
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const match = /project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)/.exec(cmake);
  if (!match?.[1]) throw new Error("No project(... VERSION x.y.z) in the top-level CMakeLists.txt");
  return match[1];
}

export default defineConfig({
  plugins: [react()],
  define: {
    __THUMBDECK_VERSION__: JSON.stringify(projectVersion()),
  },
  build: {
    outDir: "dist",
    // The page's policy allows only its own script files: no inline polyfill.
    modulePreload: { polyfill: false },
    target: "es2022",
    // Fonts ship as files beside the page, never inlined or fetched from elsewhere.
    assetsInlineLimit: 0,
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
