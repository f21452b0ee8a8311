/// <reference types="vite/client" />

/** The program's version (x.y.z), injected at build time from the top-level CMakeLists.txt. */
declare const __THUMBDECK_VERSION__: string;

interface ImportMetaEnv {
  /** Base address of the support site whose chat page the help panel embeds. */
  readonly VITE_THUMBDECK_SUPPORT_URL?: string;
  /** The product's contact address (https or mailto). */
  readonly VITE_THUMBDECK_CONTACT_URL?: string;
}
