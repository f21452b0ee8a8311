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
// the page may connect to besides the backend; a build can point it elsewhere (tests use a
// loopback fake) with VITE_THUMBDECK_AI_BASE_URL, and the key page with
// VITE_THUMBDECK_AI_KEY_PAGE_URL.
const DEFAULT_AI_BASE_URL = "https://generativelanguage.googleapis.com";
const DEFAULT_AI_KEY_PAGE_URL = "https://aistudio.google.com/app/apikey";

export interface AiProviderConfig {
  /** Origin (and optional path prefix) of the provider's web API, without a trailing slash. */
  baseUrl: string;
  /** The provider's page for creating API keys. */
  keyPageUrl: string;
}

export const AI_PROVIDER_CONFIG: AiProviderConfig = Object.freeze({
  baseUrl: (import.meta.env.VITE_THUMBDECK_AI_BASE_URL || DEFAULT_AI_BASE_URL).replace(/\/+$/, ""),
  keyPageUrl: import.meta.env.VITE_THUMBDECK_AI_KEY_PAGE_URL || DEFAULT_AI_KEY_PAGE_URL,
});
