/// <reference types="node" />
// The page connects to the provider named in its configuration; the shells' security policy
// must allow exactly that origin besides the app itself, and nothing wider.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { describe, expect, it } from "vitest";

import { AI_PROVIDER_CONFIG } from "../../lib/config";

const header = readFileSync(
  fileURLToPath(new URL("../../../../src/shell/page_headers.h", import.meta.url)),
  "utf8",
);

describe("connection policy", () => {
  it("allows the app and exactly the provider's origin", () => {
    const origin = /#define THUMBDECK_AI_PROVIDER_ORIGIN "([^"]+)"/.exec(header)?.[1];
    expect(origin).toBe(new URL(AI_PROVIDER_CONFIG.baseUrl).origin);
    const connect = /"connect-src ([^"]*)" THUMBDECK_AI_CONNECT_SOURCES/.exec(header)?.[1];
    expect(connect?.trim()).toBe("'self'");
    expect(header).not.toMatch(/connect-src[^;]*(https:|\*)/);
  });
});
