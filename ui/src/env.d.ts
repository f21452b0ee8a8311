/// <reference types="vite/client" />

/** The program's version (x.y.z), injected at build time from the top-level CMakeLists.txt. */
declare const __THUMBDECK_VERSION__: string;

interface ImportMetaEnv {
  /** Base address of the support site whose chat page the help panel embeds. */
  readonly VITE_THUMBDECK_SUPPORT_URL?: string;
  /** The product's contact address (https or mailto). */
  readonly VITE_THUMBDECK_CONTACT_URL?: string;
  /** Base address of the text-enhancement provider's web API. */
  readonly VITE_THUMBDECK_AI_BASE_URL?: string;
  /** The provider's page for creating API keys. */
  readonly VITE_THUMBDECK_AI_KEY_PAGE_URL?: string;
}
