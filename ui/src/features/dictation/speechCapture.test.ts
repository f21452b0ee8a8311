import { describe, expect, it, vi } from "vitest";

import type { BackendBridge } from "../../bridge";
import {
  COMING_SOON_MESSAGE,
  DENIED_MESSAGE,
  SpeechCapture,
  UNAVAILABLE_MESSAGE,
  capabilityMessageOf,
  transcriptOf,
} from "./speechCapture";
import { FakeClock } from "./testClock";

type Handler = (payload: unknown) => void;

function fakeBridge(replies: Record<string, () => Promise<unknown>> = {}) {
  let handler: Handler = () => {};
  const calls: string[] = [];
  const bridge = {
    invoke: vi.fn((cmd: string) => {
      calls.push(cmd);
      return (
        replies[cmd] ?? (() => Promise.resolve(cmd === "dictation_capability" ? true : null))
      )();
    }),
    listen: vi.fn(async (_event: string, h: Handler) => {
      handler = h;
      return () => {
        if (handler === h) handler = () => {};
      };
    }),
  } as unknown as BackendBridge;
  return {
    bridge,
    calls,
    emit: (message: unknown) => handler(JSON.stringify(message)),
    raw: (p: unknown) => handler(p),
  };
}

async function started(replies?: Record<string, () => Promise<unknown>>) {
  const clock = new FakeClock();
  const fake = fakeBridge(replies);
  const capture = new SpeechCapture(fake.bridge, clock, { log() {}, warn() {}, error() {} });
  await capture.start();
  return { ...fake, capture, clock };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("SpeechCapture messages", () => {
  it("tracks partial and final transcripts and the listening state", async () => {
    const { capture, emit } = await started();
    emit({ type: "status", state: "listening" });
    expect(capture.getSnapshot()).toMatchObject({ isListening: true, permissionStatus: "granted" });
    emit({ type: "partial", text: "hello wor" });
    expect(capture.getSnapshot()).toMatchObject({
      interimTranscript: "hello wor",
      isSpeaking: true,
    });
    emit({ type: "final", text: "hello world" });
    const s = capture.getSnapshot();
    expect(s).toMatchObject({
      finalTranscript: "hello world",
      interimTranscript: "",
      isListening: false,
      isSpeaking: false,
    });
    expect(transcriptOf(s)).toBe("hello world");
  });

  it("ignores malformed payloads and unknown types or states", async () => {
    const { capture, raw, emit } = await started();
    const before = capture.getSnapshot();
    raw("{not json");
    raw(42);
    raw(null);
    emit({ type: "volume", level: 3 });
    emit({ type: "status", state: "thinking" });
    expect(capture.getSnapshot()).toBe(before);
  });

  it("keeps the last recognizer the helper names, across a failed load", async () => {
    const { capture, emit } = await started();
    emit({ type: "recognizer", model: "sherpa-onnx-moonshine-base-en-int8" });
    expect(capture.getSnapshot().recognizer?.model).toBe("sherpa-onnx-moonshine-base-en-int8");
    emit({ type: "error", message: "Model file encoder_model.ort is truncated" });
    emit({ type: "recognizer", model: "pocketsphinx" });
    const report = capture.getSnapshot().recognizer;
    expect(report?.model).toBe("pocketsphinx");
    emit({ type: "recognizer" });
    emit({ type: "recognizer", model: "" });
    emit({ type: "recognizer", model: 7 });
    expect(capture.getSnapshot().recognizer).toBe(report);
  });

  it("shows helper errors without ending the capture", async () => {
    const { capture, emit, clock } = await started();
    const stop = capture.stopListening();
    emit({ type: "error", message: "mic glitch" });
    expect(capture.getSnapshot().error).toBe("mic glitch");
    emit({ type: "error" });
    expect(capture.getSnapshot().error).toBe("Dictation error");
    expect(clock.timerCount).toBe(1);
    emit({ type: "final", text: "still here" });
    await expect(stop).resolves.toBe("still here");
  });

  it("denied and unavailable change the capability", async () => {
    const { capture, emit } = await started();
    expect(capabilityMessageOf(capture.getSnapshot())).toBeNull();
    emit({ type: "status", state: "denied" });
    expect(capture.getSnapshot()).toMatchObject({
      permissionStatus: "denied",
      error: DENIED_MESSAGE,
    });
    expect(capabilityMessageOf(capture.getSnapshot())).toBeNull();
    emit({ type: "status", state: "unavailable" });
    expect(capabilityMessageOf(capture.getSnapshot())).toBe(UNAVAILABLE_MESSAGE);
  });

  it("a failing capability call leaves dictation unsupported and inert", async () => {
    const { capture, calls } = await started({ dictation_capability: () => Promise.reject("no") });
    expect(capabilityMessageOf(capture.getSnapshot())).toBe(COMING_SOON_MESSAGE);
    await capture.startListening();
    await expect(capture.stopListening()).resolves.toBe("");
    await expect(capture.requestPermission()).resolves.toBe("unsupported");
    expect(calls).toEqual(["dictation_capability"]);
  });
});

describe("SpeechCapture stop requests", () => {
  type Message = Record<string, unknown>;
  const partial = (text: string): Message => ({ type: "partial", text });
  const status = (state: string): Message => ({ type: "status", state });
  const resolutions: Array<[string, Message[], number, string]> = [
    ["final", [partial("a b"), { type: "final", text: "a b c" }], 0, "a b c"],
    ["stopped with only a partial", [partial("half"), status("stopped")], 0, "half"],
    ["denied keeps the partial", [partial("half"), status("denied")], 0, "half"],
    ["unavailable yields nothing", [partial("half"), status("unavailable")], 0, ""],
    ["timer after 4000 ms with the partial", [partial("late")], 4000, "late"],
  ];

  it.each(resolutions)("%s", async (_name, messages, wait, expected) => {
    const { capture, emit, clock } = await started();
    const stop = capture.stopListening();
    for (const m of messages) emit(m);
    clock.advance(wait);
    await expect(stop).resolves.toBe(expected);
    expect(clock.timerCount).toBe(0);
  });

  it("does not resolve before 4000 ms without a message", async () => {
    const { capture, clock } = await started();
    let done = false;
    void capture.stopListening().then(() => (done = true));
    clock.advance(3999);
    await flush();
    expect(done).toBe(false);
    clock.advance(1);
    await flush();
    expect(done).toBe(true);
  });

  it("one message resolves every pending stop", async () => {
    const { capture, emit } = await started();
    const stops = [capture.stopListening(), capture.stopListening()];
    emit({ type: "final", text: "both" });
    await expect(Promise.all(stops)).resolves.toEqual(["both", "both"]);
  });

  it("a failing stop command shows its error and still waits for the timer", async () => {
    const { capture, clock, emit } = await started({ stop_dictation: () => Promise.reject({}) });
    const stop = capture.stopListening();
    emit({ type: "partial", text: "kept" });
    await flush();
    expect(capture.getSnapshot().error).toBe("Failed to stop dictation");
    clock.advance(4000);
    await expect(stop).resolves.toBe("kept");
  });

  it("start clears the texts; a failing start shows the backend's text", async () => {
    const { capture, emit } = await started({
      start_dictation: () => Promise.reject("helper missing"),
    });
    emit({ type: "final", text: "old" });
    await capture.startListening();
    expect(capture.getSnapshot()).toMatchObject({ finalTranscript: "", error: "helper missing" });
  });
});

describe("SpeechCapture lifecycle", () => {
  it("listens again when started after a dispose, as a remounted page does", async () => {
    const { capture, emit } = await started();
    capture.dispose();
    await capture.start();
    emit({ type: "partial", text: "still heard" });
    expect(capture.getSnapshot().interimTranscript).toBe("still heard");
  });
});
