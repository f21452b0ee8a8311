// BackendBridge over the native window: commands go through the injected host object, whose
// replies are the reply record's JSON text; events arrive through the one handler the page
// installs (the window queues earlier ones and hands them over when it is installed).

import { type BackendBridge, OPEN_URL_COMMAND, errorText, unwrapReply } from "./bridge";
import { EventHub } from "./eventHub";
import type { NativeHost } from "./types";

export function createNativeBridge(host: NativeHost): BackendBridge {
  const hub = new EventHub();
  host.setEventHandler((event, payload) => hub.dispatch(event, payload));

  async function invokeText(cmd: string, args: Record<string, unknown> = {}): Promise<string> {
    try {
      return await host.invoke(cmd, args);
    } catch (error) {
      throw errorText(error);
    }
  }

  async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return unwrapReply<T>(await invokeText(cmd, args));
  }

  return {
    invoke,
    invokeText,
    listen: (event, handler) => Promise.resolve(hub.subscribe(event, handler)),
    openExternal: async (address) => {
      await invoke(OPEN_URL_COMMAND, { url: address });
    },
    platform: () => Promise.resolve(host.platform),
  };
}
