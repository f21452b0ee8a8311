import { describe, expect, it } from "vitest";

import { DictationGestureTracker } from "./gestureTracker";

// A timeline step: press (p), release (r) or flush (f) at a time; `start`/`stop`/`lock` record
// the flags the step must return, and `rec`/`locked` the state after it.
type Step = [op: "p" | "r" | "f" | "c", t: number, flags?: string];

function run(steps: Step[]) {
  const tracker = new DictationGestureTracker();
  const seen = steps.map(([op, t]) => {
    const d =
      op === "p"
        ? tracker.press(t)
        : op === "r"
          ? tracker.release(t)
          : op === "f"
            ? tracker.flush(t)
            : tracker.cancel();
    return [d.startCapture && "start", d.stopCapture && "stop", d.lockChanged && "lock"]
      .filter(Boolean)
      .join("+");
  });
  return { tracker, seen };
}

const cases: Array<[name: string, steps: Step[], rec: boolean, locked: boolean]> = [
  [
    "hold 500 ms records press to release",
    [
      ["p", 0, "start"],
      ["r", 500, "stop"],
    ],
    false,
    false,
  ],
  [
    "tap 100 ms stops 320 ms after the release, not before",
    [
      ["p", 0, "start"],
      ["r", 100],
      ["f", 419],
      ["f", 420, "stop"],
    ],
    false,
    false,
  ],
  [
    "a press of exactly 220 ms is a tap",
    [
      ["p", 0, "start"],
      ["r", 220],
    ],
    true,
    false,
  ],
  [
    "221 ms is a hold",
    [
      ["p", 0, "start"],
      ["r", 221, "stop"],
    ],
    false,
    false,
  ],
  [
    "double tap within the window locks",
    [
      ["p", 0, "start"],
      ["r", 100],
      ["p", 400],
      ["r", 500, "lock"],
    ],
    true,
    true,
  ],
  [
    "second press exactly at 320 ms arms the lock",
    [
      ["p", 0, "start"],
      ["r", 100],
      ["p", 420],
      ["r", 520, "lock"],
    ],
    true,
    true,
  ],
  [
    "a flush handled first at 320 ms stops; the next press starts anew",
    [
      ["p", 0, "start"],
      ["r", 100],
      ["f", 420, "stop"],
      ["p", 420, "start"],
    ],
    true,
    false,
  ],
  [
    "press 400 ms after the first release starts a new recording",
    [
      ["p", 0, "start"],
      ["r", 100],
      ["f", 420, "stop"],
      ["p", 500, "start"],
      ["r", 600],
    ],
    true,
    false,
  ],
  [
    "second press held past the tap limit stops at its release",
    [
      ["p", 0, "start"],
      ["r", 100],
      ["p", 300],
      ["r", 600, "stop"],
    ],
    false,
    false,
  ],
  [
    "while locked a tap and a 1 s hold do nothing",
    [
      ["p", 0, "start"],
      ["r", 100],
      ["p", 300],
      ["r", 400, "lock"],
      ["p", 2000],
      ["r", 2100],
      ["f", 2420],
      ["p", 3000],
      ["r", 4000],
      ["f", 9000],
    ],
    true,
    true,
  ],
  [
    "while locked a double tap stops and unlocks",
    [
      ["p", 0, "start"],
      ["r", 100],
      ["p", 300],
      ["r", 400, "lock"],
      ["p", 2000],
      ["r", 2100],
      ["p", 2300],
      ["r", 2400, "stop+lock"],
    ],
    false,
    false,
  ],
  [
    "while locked a slow second tap does not unlock",
    [
      ["p", 0, "start"],
      ["r", 100],
      ["p", 300],
      ["r", 400, "lock"],
      ["p", 2000],
      ["r", 2100],
      ["p", 2500],
      ["r", 2600],
    ],
    true,
    true,
  ],
  [
    "while locked a hold between taps breaks the double tap",
    [
      ["p", 0, "start"],
      ["r", 100],
      ["p", 300],
      ["r", 400, "lock"],
      ["p", 2000],
      ["r", 2300],
      ["p", 2400],
      ["r", 2450],
    ],
    true,
    true,
  ],
  [
    "repeated press and release are ignored",
    [
      ["p", 0, "start"],
      ["p", 50],
      ["r", 500, "stop"],
      ["r", 600],
    ],
    false,
    false,
  ],
  [
    "cancel during a hold stops",
    [
      ["p", 0, "start"],
      ["c", 100, "stop"],
    ],
    false,
    false,
  ],
  [
    "cancel while locked stops and unlocks",
    [
      ["p", 0, "start"],
      ["r", 100],
      ["p", 300],
      ["r", 400, "lock"],
      ["c", 500, "stop+lock"],
    ],
    false,
    false,
  ],
];

describe("DictationGestureTracker", () => {
  it.each(cases)("%s", (_name, steps, rec, locked) => {
    const { tracker, seen } = run(steps);
    expect(seen).toEqual(steps.map((s) => s[2] ?? ""));
    expect(tracker.isRecording).toBe(rec);
    expect(tracker.isLocked).toBe(locked);
  });

  it("reports the flush deadline only while released with a pending tap", () => {
    const t = new DictationGestureTracker();
    t.press(0);
    expect(t.nextDeadline).toBeNull();
    t.release(100);
    expect(t.nextDeadline).toBe(420);
    t.press(300);
    t.release(400); // locked now
    expect(t.nextDeadline).toBeNull();
    t.press(1000);
    t.release(1050);
    expect(t.nextDeadline).toBe(1370);
    expect(t.flush(1370)).toEqual({});
    expect(t.nextDeadline).toBeNull();
  });
});
