// Everything the page holds for as long as it is open, created once and provided to the views:
// the bridge, the platform name and the two polls (src/lib/pageContext), the mapping engine
// (the engine feature's provider), and the usage counters and tool adapter statuses, which
// several features report to or read.

import { type ReactNode, createContext, useContext, useEffect, useMemo, useState } from "react";

import { type BackendBridge, type PlatformName, SettingsStore } from "../bridge";
import { ToolAdapterModel } from "../features/adapters";
import { EngineProvider } from "../features/engine";
import { UsageCounters } from "../features/usage";
import { type PlatformInfo, PageContextProvider } from "../lib/pageContext";
import { normalizePlatform } from "../lib/platform";
import { createControllerPoll, createWindowPoll } from "./polls";

export interface PageModels {
  usage: UsageCounters;
  adapters: ToolAdapterModel;
}

const PageModelsContext = createContext<PageModels | null>(null);

/** The usage counters and the tool adapter statuses. */
export function usePageModels(): PageModels {
  const models = useContext(PageModelsContext);
  if (models === null) throw new Error("usePageModels is read outside the AppProviders");
  return models;
}

/** The platform name, asked once; a failed answer reads as unknown. */
function usePlatformInfo(bridge: BackendBridge): PlatformInfo {
  const [name, setName] = useState<PlatformName>("unknown");
  const [known, setKnown] = useState(false);
  useEffect(() => {
    let live = true;
    bridge
      .platform()
      .then(
        (answer) => live && setName(normalizePlatform(answer)),
        () => live && setName("unknown"),
      )
      .finally(() => live && setKnown(true));
    return () => {
      live = false;
    };
  }, [bridge]);
  return useMemo(() => ({ name, known }), [name, known]);
}

export function AppProviders({ bridge, children }: { bridge: BackendBridge; children: ReactNode }) {
  const [controllerPoll] = useState(() => createControllerPoll(bridge));
  const [windowPoll] = useState(() => createWindowPoll(bridge));
  const platform = usePlatformInfo(bridge);
  const [models] = useState<PageModels>(() => {
    const usage = new UsageCounters(new SettingsStore(bridge));
    const adapters = new ToolAdapterModel(bridge, (event) => void usage.count(event));
    return { usage, adapters };
  });

  useEffect(() => {
    controllerPoll.start();
    windowPoll.start();
    return () => {
      controllerPoll.stop();
      windowPoll.stop();
    };
  }, [controllerPoll, windowPoll]);

  // Usage counting starts once the statistics switch is read; the adapter statuses are read
  // once per page.
  useEffect(() => {
    const { usage, adapters } = models;
    void usage.load().then(() => usage.count("app_open"));
    void adapters.refresh();
    return () => adapters.dispose();
  }, [models]);

  return (
    <PageContextProvider
      bridge={bridge}
      platform={platform}
      controller={controllerPoll}
      windowContext={windowPoll}
    >
      <EngineProvider bridge={bridge}>
        <PageModelsContext.Provider value={models}>{children}</PageModelsContext.Provider>
      </EngineProvider>
    </PageContextProvider>
  );
}
