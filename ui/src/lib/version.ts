// The version the interface shows. The number itself is injected at build time from the
// program's one declaration of it (the top-level CMakeLists.txt); the release channel is the
// page's own suffix.

export const APP_VERSION: string = __THUMBDECK_VERSION__;
export const VERSION_LABEL = `v${APP_VERSION}-beta`;
