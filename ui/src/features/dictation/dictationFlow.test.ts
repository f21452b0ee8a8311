import { describe, expect, it, vi } from "vitest";

import { DictationFlow, type UtteranceSink } from "./dictationFlow";
import { FakeClock } from "./testClock";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function setup(options: { text?: string; configured?: boolean } = {}) {
  const clock = new FakeClock();
  const capture = {
    startListening: vi.fn(async () => {}),
    stopListening: vi.fn(async () => options.text ?? "hello there"),
    clearTranscript: vi.fn(),
  };
  const sink: UtteranceSink = {
    count: vi.fn(),
    isEnhancementConfigured: () => options.configured ?? false,
    enhanceAndType: vi.fn(),
    injectText: vi.fn(async () => true),
  };
  const flow = new DictationFlow(capture, sink, clock, () => clock.now, {
    log() {},
    warn() {},
    error() {},
  });
  flow.setSupported(true);
  const at = (t: number, pressed: boolean) => {
    clock.advance(t - clock.now);
    flow.input(pressed);
  };
  return { clock, capture, sink, flow, at };
}

describe("DictationFlow", () => {
  it("a hold records from press to release and types the trimmed utterance", async () => {
    const { at, capture, sink, clock } = setup({ text: "  hello there " });
    at(0, true);
    expect(capture.startListening).toHaveBeenCalledTimes(1);
    at(500, false);
    await flush();
    expect(sink.count).toHaveBeenCalledWith("dictation_used");
    expect(sink.injectText).toHaveBeenCalledWith("hello there");
    clock.advance(499);
    expect(capture.clearTranscript).not.toHaveBeenCalled();
    clock.advance(1);
    expect(capture.clearTranscript).toHaveBeenCalledTimes(1);
  });

  it("a tap stops when the flush timer fires 320 ms after the release", async () => {
    const { at, capture, clock } = setup();
    at(0, true);
    at(100, false);
    clock.advance(319);
    expect(capture.stopListening).not.toHaveBeenCalled();
    clock.advance(1);
    expect(capture.stopListening).toHaveBeenCalledTimes(1);
  });

  it("abort releases a lock, and a trigger still held does not start again", () => {
    const { at, capture, flow } = setup();
    at(0, true);
    at(100, false);
    at(300, true);
    at(350, false);
    expect(flow.getSnapshot()).toEqual({ active: true, locked: true });
    flow.abort();
    expect(flow.getSnapshot()).toEqual({ active: false, locked: false });
    expect(capture.stopListening).toHaveBeenCalledTimes(1);

    at(1000, true);
    flow.abort();
    at(1100, true);
    at(1500, false);
    expect(capture.startListening).toHaveBeenCalledTimes(2);
    expect(flow.getSnapshot()).toEqual({ active: false, locked: false });
  });

  it("a double tap locks, shows it, and the next double tap stops", () => {
    const { at, capture, flow, clock } = setup();
    at(0, true);
    at(100, false);
    at(300, true);
    at(400, false);
    expect(flow.getSnapshot()).toEqual({ active: true, locked: true });
    clock.advance(2000);
    expect(capture.stopListening).not.toHaveBeenCalled();
    at(3000, true);
    at(3100, false);
    at(3200, true);
    at(3300, false);
    expect(flow.getSnapshot()).toEqual({ active: false, locked: false });
    expect(capture.stopListening).toHaveBeenCalledTimes(1);
  });

  it("counts a hold each time the gesture starts and a lock each time it locks", () => {
    const { at, sink, clock } = setup();
    const counted = () => vi.mocked(sink.count).mock.calls.map(([event]) => event);
    at(0, true);
    at(500, false);
    expect(counted()).toEqual(["dictation_hold"]);
    // A tap, then the second tap that locks: one more gesture, one lock.
    at(1000, true);
    at(1100, false);
    at(1300, true);
    at(1400, false);
    expect(counted()).toEqual(["dictation_hold", "dictation_hold", "dictation_lock"]);
    // Taps and holds while locked start nothing; the unlocking double tap counts nothing.
    at(2000, true);
    at(3000, false);
    clock.advance(1000);
    at(5000, true);
    at(5100, false);
    at(5200, true);
    at(5300, false);
    expect(counted()).toEqual(["dictation_hold", "dictation_hold", "dictation_lock"]);
  });

  it("losing support mid-hold stops the capture and still types the text", async () => {
    const { at, flow, sink, capture } = setup();
    at(0, true);
    flow.setSupported(false);
    await flush();
    expect(capture.stopListening).toHaveBeenCalledTimes(1);
    expect(sink.injectText).toHaveBeenCalledWith("hello there");
    at(100, false);
    at(200, true);
    expect(capture.startListening).toHaveBeenCalledTimes(1);
  });

  it("blank utterances are neither typed nor counted; configured enhancement takes the text", async () => {
    const blank = setup({ text: "   " });
    blank.at(0, true);
    blank.at(500, false);
    await flush();
    expect(blank.sink.count).not.toHaveBeenCalledWith("dictation_used");
    expect(blank.sink.injectText).not.toHaveBeenCalled();

    const ai = setup({ configured: true, text: "fix the bug " });
    ai.at(0, true);
    ai.at(500, false);
    await flush();
    expect(ai.sink.enhanceAndType).toHaveBeenCalledWith("fix the bug");
    expect(ai.sink.injectText).not.toHaveBeenCalled();
  });
});
