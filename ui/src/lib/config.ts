// Addresses the interface links to. This is their only home; a build can override both with
// VITE_THUMBDECK_SUPPORT_URL and VITE_THUMBDECK_CONTACT_URL.

const DEFAULT_SUPPORT_URL = "https://support.thumbdeck.app";
const DEFAULT_CONTACT_URL = "mailto:support@thumbdeck.app";

export interface SupportConfig {
  /** Base address of the support site (its origin is the only one the help panel listens to). */
  supportBaseUrl: string;
  /** Contact address, shown only when its scheme is https or mailto; empty for none. */
  contactUrl: string;
}

export const SUPPORT_CONFIG: SupportConfig = Object.freeze({
  supportBaseUrl: import.meta.env.VITE_THUMBDECK_SUPPORT_URL || DEFAULT_SUPPORT_URL,
  contactUrl: import.meta.env.VITE_THUMBDECK_CONTACT_URL ?? DEFAULT_CONTACT_URL,
});

// The language-model provider that tidies dictated text. Its base address is the only origin
// the page may connect to besides the backend, and the shells' security policy names the same
// origin. A build can point it elsewhere with VITE_THUMBDECK_AI_BASE_URL (and the key page with
// VITE_THUMBDECK_AI_KEY_PAGE_URL). The dev host, a development tool, can also hand the page
// another provider at run time (a loopback fake in tests) in its address fragment, beside the
// token: "ai_provider" (an http(s) origin) and "ai_timeout_ms" (the request time limit). A page
// in the window never reads them, and its security policy would refuse any other origin anyway.
const DEFAULT_AI_BASE_URL = "https://generativelanguage.googleapis.com";
const DEFAULT_AI_KEY_PAGE_URL = "https://aistudio.google.com/app/apikey";
const DEFAULT_AI_REQUEST_TIMEOUT_MS = 30_000;
const DEFAULT_AI_VALIDATION_TIMEOUT_MS = 15_000;

export interface AiProviderConfig {
  /** Origin (and optional path prefix) of the provider's web API, without a trailing slash. */
  baseUrl: string;
  /** The provider's page for creating API keys. */
  keyPageUrl: string;
  /** Time limit of one enhancement request, in milliseconds. */
  requestTimeoutMs: number;
  /** Time limit of one key validation request, in milliseconds. */
  validationTimeoutMs: number;
}

const ORIGIN = /^https?:\/\/[A-Za-z0-9.-]+(:\d{1,5})?$/;

/**
 * The dev host's run-time provider settings from the page address's fragment; empty unless the
 * page came from the dev host (plain http on loopback; the window serves it as thumbdeck://)
 * and for values that are not well formed.
 */
export function devhostProviderOverrides(
  hash: string,
  fromDevhost: boolean,
): Partial<Pick<AiProviderConfig, "baseUrl" | "requestTimeoutMs" | "validationTimeoutMs">> {
  if (!fromDevhost) return {};
  const params = new URLSearchParams(hash.replace(/^#/, ""));
  const overrides: ReturnType<typeof devhostProviderOverrides> = {};
  const origin = params.get("ai_provider");
  if (origin && ORIGIN.test(origin)) overrides.baseUrl = origin;
  const timeout = Number(params.get("ai_timeout_ms") ?? "");
  if (Number.isInteger(timeout) && timeout > 0) {
    overrides.requestTimeoutMs = timeout;
    overrides.validationTimeoutMs = timeout;
  }
  return overrides;
}

function pageOverrides(): ReturnType<typeof devhostProviderOverrides> {
  if (typeof window === "undefined") return {};
  const { protocol, hostname, hash } = window.location;
  return devhostProviderOverrides(hash, protocol === "http:" && hostname === "127.0.0.1");
}

export const AI_PROVIDER_CONFIG: AiProviderConfig = Object.freeze({
  baseUrl: (import.meta.env.VITE_THUMBDECK_AI_BASE_URL || DEFAULT_AI_BASE_URL).replace(/\/+$/, ""),
  keyPageUrl: import.meta.env.VITE_THUMBDECK_AI_KEY_PAGE_URL || DEFAULT_AI_KEY_PAGE_URL,
  requestTimeoutMs: DEFAULT_AI_REQUEST_TIMEOUT_MS,
  validationTimeoutMs: DEFAULT_AI_VALIDATION_TIMEOUT_MS,
  ...pageOverrides(),
});
