// Addresses derived from the support configuration, and the checks that keep the embedded
// support page away from the page's own powers.

import type { SupportConfig } from "../../lib/config";

export const SUPPORT_PATH = "/support/thumbdeck?locale=en";
export const SUPPORT_CLOSE_MESSAGE = "support:close";

/** The support chat page: the base address followed by the fixed path. */
export function supportPageUrl(config: SupportConfig): string {
  return `${config.supportBaseUrl.replace(/\/+$/, "")}${SUPPORT_PATH}`;
}

/** The support site's origin, or null when its address is not an https address. */
export function supportOrigin(config: SupportConfig): string | null {
  try {
    const url = new URL(config.supportBaseUrl);
    return url.protocol === "https:" ? url.origin : null;
  } catch {
    return null;
  }
}

/**
 * Whether the support page may be embedded. The frame runs scripts with its own origin, which
 * is only safe while that origin differs from the page's: a same-origin frame could lift its
 * own sandbox and reach the page.
 */
export function canEmbedSupport(config: SupportConfig, pageOrigin: string): boolean {
  const origin = supportOrigin(config);
  return origin !== null && origin !== pageOrigin;
}

/** The contact address when its scheme is https or mailto, else null. */
export function contactLink(config: SupportConfig): string | null {
  if (!config.contactUrl) return null;
  try {
    const url = new URL(config.contactUrl);
    return url.protocol === "https:" || url.protocol === "mailto:" ? config.contactUrl : null;
  } catch {
    return null;
  }
}

/** A message closes the panel only from the support origin, from the embedded frame itself. */
export function isCloseMessage(
  event: Pick<MessageEvent, "origin" | "source" | "data">,
  origin: string | null,
  frame: Window | null,
): boolean {
  if (origin === null || frame === null) return false;
  if (event.origin !== origin || event.source !== frame) return false;
  const data: unknown = event.data;
  return (
    typeof data === "object" &&
    data !== null &&
    (data as { type?: unknown }).type === SUPPORT_CLOSE_MESSAGE
  );
}
