// The values every part of the page may read without having them passed down: the bridge, the
// platform name, and the two polls (the controller record and the focused window). The page's
// composition root (src/app) creates them and provides them; a feature reads only the ones it
// needs through the hooks below.
//
// A poll is provided as a source, not as its latest value, so that only the components that
// read it re-render when it changes.

import { type ReactNode, createContext, useContext, useSyncExternalStore } from "react";

import type { BackendBridge, ControllerState, PlatformName, WindowContext } from "../bridge";

/**
 * Something that holds a value and says when it changes, as a poll or a model does; both
 * functions work unbound (the page's models define them as arrow properties).
 */
export interface SnapshotSource<T> {
  subscribe(listener: () => void): () => void;
  getSnapshot(): T;
}

/** A poll: its latest answer, and one poll at once on demand. */
export interface PollSource<T> extends SnapshotSource<T> {
  pollOnce(): Promise<void>;
}

/** The operating system the shell reports; `known` once it has answered (or failed to). */
export interface PlatformInfo {
  name: PlatformName;
  known: boolean;
}

const BridgeContext = createContext<BackendBridge | null>(null);
const PlatformContext = createContext<PlatformInfo>({ name: "unknown", known: false });
const ControllerContext = createContext<PollSource<ControllerState> | null>(null);
const WindowContextSource = createContext<SnapshotSource<WindowContext> | null>(null);

export interface PageContextProps {
  bridge: BackendBridge;
  platform: PlatformInfo;
  controller: PollSource<ControllerState>;
  windowContext: SnapshotSource<WindowContext>;
  children: ReactNode;
}

export function PageContextProvider({
  bridge,
  platform,
  controller,
  windowContext,
  children,
}: PageContextProps) {
  return (
    <BridgeContext.Provider value={bridge}>
      <PlatformContext.Provider value={platform}>
        <ControllerContext.Provider value={controller}>
          <WindowContextSource.Provider value={windowContext}>
            {children}
          </WindowContextSource.Provider>
        </ControllerContext.Provider>
      </PlatformContext.Provider>
    </BridgeContext.Provider>
  );
}

function required<T>(value: T | null, name: string): T {
  if (value === null) throw new Error(`${name} is read outside the page's providers`);
  return value;
}

export function useBridge(): BackendBridge {
  return required(useContext(BridgeContext), "The bridge");
}

export function usePlatform(): PlatformInfo {
  return useContext(PlatformContext);
}

/** The controller poll itself, for code that follows every answer outside rendering. */
export function useControllerSource(): PollSource<ControllerState> {
  return required(useContext(ControllerContext), "The controller poll");
}

/** The latest controller record; the component re-renders when it changes. */
export function useControllerState(): ControllerState {
  const source = useControllerSource();
  return useSyncExternalStore(source.subscribe, source.getSnapshot);
}

/**
 * One value read from the controller record; the component re-renders only when that value
 * changes, not on every change of the record. `select` must return a primitive or a part of
 * the record (never a new object), e.g. `(state) => state.connected`.
 */
export function useControllerValue<T>(select: (state: ControllerState) => T): T {
  const source = useControllerSource();
  return useSyncExternalStore(source.subscribe, () => select(source.getSnapshot()));
}

/** The focused window as last polled; the component re-renders when it changes. */
export function useWindowContext(): WindowContext {
  const source = required(useContext(WindowContextSource), "The window poll");
  return useSyncExternalStore(source.subscribe, source.getSnapshot);
}
