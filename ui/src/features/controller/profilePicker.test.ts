import { describe, expect, it } from "vitest";

import type { ActionEvent } from "../../bridge";
import { scanActionEvents } from "./profilePicker";

const event = (sequence: number, semanticAction: string, available = true): ActionEvent => ({
  sequence,
  semanticAction,
  available,
  unavailableReason: available ? null : "No safe direct binding",
  profile: "claude",
  adapterMode: "native",
  layer: "command",
});

describe("profile-picker requests from the action log", () => {
  it.each<[string, number, ActionEvent[], number, number]>([
    ["nothing new", 4, [event(3, "profile_picker"), event(4, "submit")], 4, 0],
    ["one new request", 4, [event(4, "submit"), event(5, "profile_picker")], 5, 1],
    ["an unavailable request is handled but ignored", 0, [event(1, "profile_picker", false)], 1, 0],
    [
      "two in one poll count twice",
      2,
      [event(3, "profile_picker"), event(4, "profile_picker")],
      4,
      2,
    ],
    [
      "out of order input is handled by sequence",
      0,
      [event(2, "submit"), event(1, "profile_picker")],
      2,
      1,
    ],
    // After a reload the page starts from 0 and handles whatever the log still buffers.
    [
      "a reload handles buffered events",
      0,
      [event(40, "submit"), event(41, "profile_picker")],
      41,
      1,
    ],
    ["an empty log keeps the mark", 7, [], 7, 0],
  ])("%s", (_name, lastHandled, events, expectedLast, expectedRequests) => {
    expect(scanActionEvents(lastHandled, events)).toEqual({
      lastHandled: expectedLast,
      requests: expectedRequests,
    });
  });

  it("handles each event once across polls that repeat the log", () => {
    const log = [event(1, "profile_picker")];
    const first = scanActionEvents(0, log);
    const second = scanActionEvents(first.lastHandled, [...log, event(2, "profile_picker")]);
    const third = scanActionEvents(second.lastHandled, [...log, event(2, "profile_picker")]);
    expect([first.requests, second.requests, third.requests]).toEqual([1, 1, 0]);
  });
});
