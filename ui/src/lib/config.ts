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
