/// <reference types="node" />
// The page connects to the provider named in its configuration; the shells' security policy
// must allow exactly that origin besides the app itself, and nothing wider. The dev host's
// run-time provider reaches only a page the dev host served, and only as a plain origin.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { describe, expect, it } from "vitest";

import { AI_PROVIDER_CONFIG, devhostProviderOverrides } from "../../lib/config";

const header = readFileSync(
  fileURLToPath(new URL("../../../../src/shell/page_headers.h", import.meta.url)),
  "utf8",
);

describe("connection policy", () => {
  it("allows the app and exactly the provider's origin", () => {
    const origin = /#define THUMBDECK_AI_PROVIDER_ORIGIN "([^"]+)"/.exec(header)?.[1];
    expect(origin).toBe(new URL(AI_PROVIDER_CONFIG.baseUrl).origin);
    const connect = /"connect-src ([^"]*)"\s*\n\s*#define THUMBDECK_CSP_AFTER_PROVIDER/.exec(
      header,
    );
    expect(connect?.[1]?.trim()).toBe("'self'");
    expect(header).toMatch(
      /THUMBDECK_CSP_BEFORE_PROVIDER THUMBDECK_AI_PROVIDER_ORIGIN THUMBDECK_CSP_AFTER_PROVIDER/,
    );
    expect(header).not.toMatch(/connect-src[^;]*(https:|\*)/);
  });

  it("keeps the product's provider and time limit without a dev host override", () => {
    expect(AI_PROVIDER_CONFIG.baseUrl).toBe("https://generativelanguage.googleapis.com");
    expect(AI_PROVIDER_CONFIG.requestTimeoutMs).toBe(30_000);
  });

  it.each([
    [
      "#token=t&ai_provider=http://127.0.0.1:4100&ai_timeout_ms=800",
      true,
      { baseUrl: "http://127.0.0.1:4100", requestTimeoutMs: 800, validationTimeoutMs: 800 },
    ],
    ["#token=t&ai_provider=http://127.0.0.1:4100", false, {}],
    ["#token=t&ai_provider=http://127.0.0.1:4100/v1?x", true, {}],
    ["#token=t&ai_provider=javascript:alert(1)", true, {}],
    ["#token=t&ai_timeout_ms=-5", true, {}],
    ["#token=t&ai_timeout_ms=1.5", true, {}],
    ["#token=t", true, {}],
  ])("fragment %s (from the dev host: %s) gives %o", (hash, fromDevhost, expected) => {
    expect(devhostProviderOverrides(hash, fromDevhost)).toEqual(expected);
  });
});
