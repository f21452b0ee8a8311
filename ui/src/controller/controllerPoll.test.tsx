// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { BackendBridge } from "../bridge";
import { INITIAL_CONTROLLER_STATE, type ControllerState } from "../bridge/types";
import { createLogger } from "../log/logger";
import { LiveControllerView, pressedButtons } from "./ControllerStateView";
import { ControllerPoll } from "./controllerPoll";

const connected = (buttons: Record<string, boolean> = {}): ControllerState => ({
  ...INITIAL_CONTROLLER_STATE,
  connected: true,
  name: "Virtual Pad",
  buttons: { south: false, east: false, ...buttons },
  axes: { left_x: 0, right_trigger: null },
});

/** A bridge whose get_controller_state answers from a script the test edits. */
function scriptedBridge() {
  const answers: (() => Promise<unknown>)[] = [];
  const invoke = vi.fn((cmd: string) => {
    expect(cmd).toBe("get_controller_state");
    const next = answers.shift() ?? (() => Promise.reject("no answer scripted"));
    return next();
  });
  const bridge = { invoke, listen: vi.fn(), openExternal: vi.fn(), platform: vi.fn() };
  return { bridge: bridge as unknown as BackendBridge, answers, invoke };
}

// Each poll sends a fresh copy, as the wire does.
const answer = (state: ControllerState) => () => Promise.resolve(structuredClone(state));

describe("ControllerPoll", () => {
  let sink: {
    log: ReturnType<typeof vi.fn>;
    warn: ReturnType<typeof vi.fn>;
    error: ReturnType<typeof vi.fn>;
  };
  beforeEach(() => {
    sink = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("keeps the previous state when a poll fails, logging the failure", async () => {
    const { bridge, answers } = scriptedBridge();
    const poll = new ControllerPoll(bridge, createLogger(false, sink as unknown as Console));
    answers.push(answer(connected({ south: true })), () => Promise.reject("engine gone"));
    await poll.pollOnce();
    const shown = poll.getSnapshot();
    await poll.pollOnce();
    expect(poll.getSnapshot()).toBe(shown);
    expect(shown.name).toBe("Virtual Pad");
    expect(sink.error).toHaveBeenCalledWith("Failed to get controller state:", "engine gone");
  });

  it("does not re-render while the backend reports the same record", async () => {
    const { bridge, answers } = scriptedBridge();
    const poll = new ControllerPoll(bridge, createLogger(false, sink as unknown as Console));
    const commits = vi.fn();
    render(
      <Profiler id="view" onRender={commits}>
        <LiveControllerView poll={poll} />
      </Profiler>,
    );
    expect(screen.getByTestId("controller-name").textContent).toBe("No controller");
    expect(commits).toHaveBeenCalledTimes(1);

    // The initial record again, then a change, then that change repeated.
    answers.push(answer(INITIAL_CONTROLLER_STATE));
    answers.push(answer(connected({ south: true })));
    for (let i = 0; i < 5; i += 1) answers.push(answer(connected({ south: true })));
    await act(() => poll.pollOnce());
    expect(commits).toHaveBeenCalledTimes(1);
    await act(() => poll.pollOnce());
    expect(commits).toHaveBeenCalledTimes(2);
    for (let i = 0; i < 5; i += 1) await act(() => poll.pollOnce());
    expect(commits).toHaveBeenCalledTimes(2);
    expect(screen.getByTestId("controller-name").textContent).toBe("Virtual Pad");
    expect(screen.getByTestId("pressed-buttons").textContent).toBe("south");
  });

  it("starts a tick every 16 ms without waiting for earlier ones", async () => {
    vi.useFakeTimers();
    const { bridge, answers, invoke } = scriptedBridge();
    const poll = new ControllerPoll(bridge, createLogger(false, sink as unknown as Console));
    const pending: ((state: ControllerState) => void)[] = [];
    for (let i = 0; i < 3; i += 1) {
      answers.push(() => new Promise((resolve) => pending.push(resolve)));
    }
    poll.start();
    await vi.advanceTimersByTimeAsync(48);
    expect(invoke).toHaveBeenCalledTimes(3);
    // Answers apply in the order they complete.
    pending[2]!(connected({ east: true }));
    pending[0]!(connected({ south: true }));
    await vi.advanceTimersByTimeAsync(0);
    expect(pressedButtons(poll.getSnapshot())).toEqual(["south"]);
    poll.stop();
    await vi.advanceTimersByTimeAsync(100);
    expect(invoke).toHaveBeenCalledTimes(3);
  });
});

describe("ControllerStateView", () => {
  afterEach(cleanup);

  it("lists pressed buttons in controller order, including unknown keys last", () => {
    const state = connected({ dpad_up: true, south: true, zeta: true, east: false });
    expect(pressedButtons(state)).toEqual(["south", "dpad_up", "zeta"]);
  });
});
