import { useEffect, useMemo, useState } from "react";

import type { BackendBridge } from "./bridge";
import type { PlatformName } from "./bridge/types";
import { LiveControllerView } from "./controller/ControllerStateView";
import { ControllerPoll } from "./controller/controllerPoll";

const KNOWN_PLATFORMS: readonly string[] = ["macos", "windows", "linux"];

export function normalizePlatform(name: unknown): PlatformName {
  return typeof name === "string" && KNOWN_PLATFORMS.includes(name)
    ? (name as PlatformName)
    : "unknown";
}

export function App({ bridge }: { bridge: BackendBridge }) {
  const poll = useMemo(() => new ControllerPoll(bridge), [bridge]);
  const [platform, setPlatform] = useState<PlatformName>("unknown");

  useEffect(() => {
    poll.start();
    return () => poll.stop();
  }, [poll]);

  useEffect(() => {
    let live = true;
    bridge.platform().then(
      (name) => live && setPlatform(normalizePlatform(name)),
      () => live && setPlatform("unknown"),
    );
    return () => {
      live = false;
    };
  }, [bridge]);

  return (
    <div className="app">
      <header className="titlebar">
        <h1>Thumbdeck</h1>
      </header>
      <main>
        <LiveControllerView poll={poll} />
      </main>
      <footer className="statusbar">
        <span className="muted" data-testid="platform">
          {platform}
        </span>
        <span className="muted">v0.1.2-beta</span>
      </footer>
    </div>
  );
}
