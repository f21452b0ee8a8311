import { describe, expect, it } from "vitest";

import { DictationGestureTracker } from "./gestureTracker";

// A timeline is a list of steps "<op><ms>[:<flags>]": press (p), release (r), flush (f) or
// cancel (c) at a time in ms, and the flags the step must return ("start", "stop", "lock",
// joined by "+"; none when left out).
type Step = { op: string; t: number; flags: string };

function parse(timeline: string): Step[] {
  return timeline.split(/\s+/).map((token) => {
    const match = /^([prfc])(\d+)(?::(.+))?$/.exec(token);
    if (!match) throw new Error(`bad step ${token}`);
    const [, op = "", t = "", flags = ""] = match;
    return { op, t: Number(t), flags };
  });
}

function run(steps: Step[]) {
  const tracker = new DictationGestureTracker();
  const seen = steps.map(({ op, t }) => {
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

// A tap and a second press within the window: recording and locked at 400 ms.
const LOCKED = "p0:start r100 p300 r400:lock";

// [name, timeline, recording after it, locked after it]
const cases: Array<[name: string, timeline: string, rec: boolean, locked: boolean]> = [
  ["hold 500 ms records press to release", "p0:start r500:stop", false, false],
  [
    "tap 100 ms stops 320 ms after the release, not before",
    "p0:start r100 f419 f420:stop",
    false,
    false,
  ],
  ["a press of exactly 220 ms is a tap", "p0:start r220", true, false],
  ["221 ms is a hold", "p0:start r221:stop", false, false],
  ["double tap within the window locks", "p0:start r100 p400 r500:lock", true, true],
  ["second press exactly at 320 ms arms the lock", "p0:start r100 p420 r520:lock", true, true],
  [
    "a flush handled first at 320 ms stops; the next press starts anew",
    "p0:start r100 f420:stop p420:start",
    true,
    false,
  ],
  [
    "press 400 ms after the first release starts a new recording",
    "p0:start r100 f420:stop p500:start r600",
    true,
    false,
  ],
  [
    "second press held past the tap limit stops at its release",
    "p0:start r100 p300 r600:stop",
    false,
    false,
  ],
  [
    "while locked a tap and a 1 s hold do nothing",
    `${LOCKED} p2000 r2100 f2420 p3000 r4000 f9000`,
    true,
    true,
  ],
  [
    "while locked a double tap stops and unlocks",
    `${LOCKED} p2000 r2100 p2300 r2400:stop+lock`,
    false,
    false,
  ],
  [
    "while locked a slow second tap does not unlock",
    `${LOCKED} p2000 r2100 p2500 r2600`,
    true,
    true,
  ],
  [
    "while locked a hold between taps breaks the double tap",
    `${LOCKED} p2000 r2300 p2400 r2450`,
    true,
    true,
  ],
  ["repeated press and release are ignored", "p0:start p50 r500:stop r600", false, false],
  ["cancel during a hold stops", "p0:start c100:stop", false, false],
  ["cancel while locked stops and unlocks", `${LOCKED} c500:stop+lock`, false, false],
];

describe("DictationGestureTracker", () => {
  it.each(cases)("%s", (_name, timeline, rec, locked) => {
    const steps = parse(timeline);
    const { tracker, seen } = run(steps);
    expect(seen).toEqual(steps.map((s) => s.flags));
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
