// Picks the transport: the native window's when its host object exists, else the dev host's.

import type { BackendBridge } from "./bridge";
import { createHttpBridge, tokenFromHash } from "./httpTransport";
import { createNativeBridge } from "./nativeTransport";

export type { BackendBridge, Unsubscribe, CommandArgs } from "./bridge";
export { CommandError, errorCode, errorText, unwrapReply } from "./bridge";
export { invokeCommand } from "./commands";
export type { ArgsParameter, CommandArgMap, CommandName, CommandResultMap } from "./commands";
export { createNativeBridge } from "./nativeTransport";
export { createHttpBridge, tokenFromHash } from "./httpTransport";
export { SettingsStore, SETTINGS_FILE } from "./settingsStore";
export * from "./types";

export function createBridge(win: Window = window): BackendBridge {
  const host = win.__THUMBDECK_NATIVE__;
  if (host) return createNativeBridge(host);
  return createHttpBridge({ token: tokenFromHash(win.location.hash) });
}
export { webRequest } from "./webRequest";
export type { WebClient, WebRequest, WebResponse } from "./webRequest";
