// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import {
  type ActionEvent,
  type BackendBridge,
  type ControllerState,
  INITIAL_CONTROLLER_STATE,
} from "../bridge";
import { App } from "./App";

const picker = (sequence: number, available = true): ActionEvent => ({
  sequence,
  semanticAction: "profile_picker",
  available,
  unavailableReason: null,
  profile: "claude",
  adapterMode: "native",
  layer: "command",
});

/** A backend whose controller record the test sets; other commands answer plausibly. */
function fakeBackend(platform: () => Promise<string>) {
  let controller: ControllerState = INITIAL_CONTROLLER_STATE;
  const engine = {
    enabled: true,
    activeProfile: "gemini",
    activeAdapterMode: "native",
    terminalVariant: "unknown",
    availableProfiles: ["claude", "gemini", "codex", "terminal"],
  };
  const reply = (cmd: string): unknown => {
    if (cmd === "get_controller_state") return controller;
    if (cmd === "get_window_context")
      return {
        app_name: "Code",
        window_title: "",
        file_name: null,
        file_extension: null,
        app_id: "vscode",
      };
    return engine;
  };
  const invoke = vi.fn(async (cmd: string) => reply(cmd));
  const bridge = {
    invoke,
    invokeText: vi.fn(async (cmd: string) => JSON.stringify({ ok: true, value: reply(cmd) })),
    listen: vi.fn(async () => () => {}),
    openExternal: vi.fn(async () => {}),
    platform: vi.fn(platform),
  } as unknown as BackendBridge;
  return {
    bridge,
    invoke,
    setController: (state: Partial<ControllerState>) => {
      controller = { ...INITIAL_CONTROLLER_STATE, ...state };
    },
  };
}

/** Lets timers and promises run for a while. */
const settle = (ms = 60) => act(() => new Promise((resolve) => setTimeout(resolve, ms)));

/** Runs the pending animation frames (jsdom runs them when a frame is asked for). */
const nextFrame = () =>
  act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

afterEach(cleanup);

describe("App start-up", () => {
  it("sends claude at start whatever the engine holds, and reads a failed platform as unknown", async () => {
    const backend = fakeBackend(() => Promise.reject("no shell"));
    render(<App bridge={backend.bridge} />);
    await settle();
    expect(backend.invoke).toHaveBeenCalledWith("set_active_profile", { profileId: "claude" });
    expect(screen.getByTestId("profile-id").textContent).toBe("claude");
    expect(screen.getByTestId("platform").textContent).toBe("unknown");
    expect(screen.getByTestId("version").textContent).toBe("v0.1.2-beta");
  });

  it("opens the profile menu once for buffered picker requests, ignoring unavailable ones", async () => {
    const backend = fakeBackend(() => Promise.resolve("linux"));
    backend.setController({ connected: true, name: "Pad", action_events: [picker(7, false)] });
    render(<App bridge={backend.bridge} />);
    await settle();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByTestId("platform").textContent).toBe("linux");

    // A reload-style backlog: two new requests in one poll open the menu once.
    backend.setController({
      connected: true,
      name: "Pad",
      action_events: [picker(7, false), picker(8), picker(9)],
    });
    await settle();
    await nextFrame();
    expect(screen.getAllByRole("menu")).toHaveLength(1);
    expect(screen.getByTestId("status-controller").textContent).toBe("Pad");
  });
});
