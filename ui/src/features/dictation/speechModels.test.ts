import { describe, expect, it } from "vitest";

import type { BackendBridge, SpeechModel } from "../../bridge";
import {
  SpeechModelCatalogue,
  downloadPercent,
  formatBytes,
  languageName,
  modelStateLabel,
  progressText,
  recognizerStatus,
} from "./speechModels";

const BASE: SpeechModel = {
  id: "sherpa-onnx-moonshine-base-en-int8",
  name: "Moonshine base (English)",
  language: "en",
  sizeBytes: 272_000_000,
  license: "MIT",
  licenseUrl: "https://example.invalid/LICENSE",
  url: "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/base.tar.bz2",
  accuracy: "LibriSpeech WER 3.23 % clean / 8.18 % other",
  note: "",
  isDefault: true,
  selected: true,
  state: "not-installed",
  downloadedBytes: 0,
  totalBytes: 272_000_000,
  error: null,
};
const TINY: SpeechModel = {
  ...BASE,
  id: "sherpa-onnx-moonshine-tiny-en-int8",
  name: "Moonshine tiny (English)",
  sizeBytes: 118_000_000,
  totalBytes: 118_000_000,
  isDefault: false,
  selected: false,
};

const model = (patch: Partial<SpeechModel>): SpeechModel => ({ ...BASE, ...patch });

describe("download texts", () => {
  it("names a catalogue language", () => {
    expect(languageName("en")).toBe("English");
    expect(languageName("not a code!")).toBe("not a code!");
  });

  it.each([
    [0, "0 B"],
    [999, "999 B"],
    [1000, "1.0 kB"],
    [19_456, "19.5 kB"],
    [41_300_000, "41.3 MB"],
    [99_949_999, "99.9 MB"],
    [99_960_000, "100 MB"],
    [272_000_000, "272 MB"],
    [999_600_000, "1.0 GB"],
  ])("%d bytes read %j", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([
    [0, 0, null],
    [41_300_000, 272_000_000, 15],
    [271_999_999, 272_000_000, 99],
    [272_000_000, 272_000_000, 100],
    [300_000_000, 272_000_000, 100],
  ])("%d of %d is %j percent", (downloadedBytes, totalBytes, percent) => {
    expect(downloadPercent({ downloadedBytes, totalBytes })).toBe(percent);
  });

  it("states a download as percent and bytes of total", () => {
    const running = model({ state: "downloading", downloadedBytes: 41_300_000 });
    expect(modelStateLabel(running)).toBe("Downloading 15%");
    expect(progressText(running)).toBe("41.3 MB of 272 MB");
    // Before the server has said how long the file is, the catalogue's size stands in.
    expect(progressText({ ...running, totalBytes: 0 })).toBe("41.3 MB of 272 MB");
    expect(modelStateLabel({ ...running, totalBytes: 0 })).toBe("Downloading");
  });
});

describe("recognizerStatus", () => {
  it.each<[string, string | null, SpeechModel[], string, RegExp | null, string | null]>([
    [
      "before any dictation, nothing downloaded",
      null,
      [BASE, TINY],
      "Recognizer: basic (PocketSphinx)",
      /^A better recognizer can be downloaded/,
      "Get better recognition",
    ],
    [
      "after a dictation on the basic recognizer",
      "pocketsphinx",
      [BASE, TINY],
      "Recognizer: basic (PocketSphinx)",
      /^This dictation used the basic recognizer.*Moonshine base \(English\).*a 272 MB download \(MIT licence\)/,
      "Download a better model",
    ],
    [
      "while the model downloads",
      "pocketsphinx",
      [model({ state: "downloading", downloadedBytes: 136_000_000 })],
      "Recognizer: basic (PocketSphinx)",
      /^Moonshine base \(English\) is downloading \(50%\)/,
      "Show download",
    ],
    [
      "after a failed download",
      null,
      [model({ error: "Not enough free space: 12 MB free, 272 MB needed" })],
      "Recognizer: basic (PocketSphinx)",
      /could not be downloaded: Not enough free space/,
      "Open Dictation settings",
    ],
    [
      "before any dictation, the selected model ready",
      null,
      [model({ state: "ready" }), TINY],
      "Recognizer: Moonshine base (English)",
      null,
      null,
    ],
    [
      "the helper runs a catalogue model",
      "sherpa-onnx-moonshine-tiny-en-int8",
      [BASE, { ...TINY, state: "ready" }],
      "Recognizer: Moonshine tiny (English)",
      null,
      null,
    ],
    [
      "the helper runs a model the page does not know",
      "some-newer-model",
      [],
      "Recognizer: some-newer-model",
      null,
      null,
    ],
    [
      "the helper runs the user's own folder",
      "custom",
      [BASE],
      "Recognizer: your own model (THUMBDECK_STT_MODEL_DIR)",
      null,
      null,
    ],
  ])("%s", (_, recognizer, models, line, note, action) => {
    const report = recognizer === null ? null : { model: recognizer, at: 10 };
    const status = recognizerStatus(report, { models, choiceSince: 0 });
    expect(status?.line).toBe(line);
    if (note === null) expect(status?.note).toBeNull();
    else expect(status?.note).toMatch(note);
    expect(status?.action).toBe(action);
  });

  it("weighs the helper's word against a later change of the models", () => {
    const ready = [model({ state: "ready" })];
    const basicAt10 = { model: "pocketsphinx", at: 10 };
    // The helper fell back after the model was ready: it did not load.
    const failed = recognizerStatus(basicAt10, { models: ready, choiceSince: 5 });
    expect(failed).toMatchObject({
      kind: "basic",
      note: "Moonshine base (English) could not be loaded, so the basic recognizer runs.",
    });
    // The model turned ready after the helper spoke: the next dictation runs it.
    const next = recognizerStatus(basicAt10, { models: ready, choiceSince: 20 });
    expect(next).toMatchObject({ kind: "neural", line: "Recognizer: Moonshine base (English)" });
    // The model the helper ran was removed since: back to the basic one, with the offer.
    const removed = recognizerStatus(
      { model: BASE.id, at: 10 },
      { models: [BASE], choiceSince: 20 },
    );
    expect(removed).toMatchObject({ kind: "basic", action: "Get better recognition" });
    // The user's own folder wins over any choice.
    const custom = recognizerStatus(
      { model: "custom", at: 10 },
      { models: ready, choiceSince: 20 },
    );
    expect(custom?.kind).toBe("custom");
  });

  it("says nothing before the helper or the catalogue has answered", () => {
    expect(recognizerStatus(null, null)).toBeNull();
  });
});

type Handler = (payload: unknown) => void;

/** A backend whose replies the test releases one by one, and whose events it emits. */
function fakeBackend() {
  const calls: [string, unknown][] = [];
  const waiting: { cmd: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] =
    [];
  let handler: Handler = () => {};
  const bridge = {
    invoke: (cmd: string, args?: unknown) => {
      calls.push([cmd, args]);
      return new Promise((resolve, reject) => waiting.push({ cmd, resolve, reject }));
    },
    listen: async (_event: string, h: Handler) => {
      handler = h;
      return () => {};
    },
  } as unknown as BackendBridge;
  const reply = (cmd: string) => {
    const index = waiting.findIndex((w) => w.cmd === cmd);
    if (index < 0) throw new Error(`no ${cmd} waiting`);
    return waiting.splice(index, 1)[0]!;
  };
  return { bridge, calls, reply, emit: (record: unknown) => handler(JSON.stringify(record)) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const quiet = { log() {}, warn() {}, error() {} };

async function started() {
  const fake = fakeBackend();
  const catalogue = new SpeechModelCatalogue(fake.bridge, quiet);
  const done = catalogue.start();
  await settle();
  return { ...fake, catalogue, done };
}

describe("SpeechModelCatalogue", () => {
  it("follows the events after the list, and one selected model unselects the others", async () => {
    const { catalogue, reply, emit, done } = await started();
    reply("list_speech_models").resolve([BASE, TINY]);
    await done;
    emit({ ...BASE, state: "downloading", downloadedBytes: 1000 });
    emit({ ...TINY, state: "ready", selected: true });
    const { models, status } = catalogue.getSnapshot();
    expect(status).toBe("ready");
    expect(models.map((m) => [m.id, m.state, m.selected])).toEqual([
      [BASE.id, "downloading", false],
      [TINY.id, "ready", true],
    ]);
  });

  it("notes when the recognizer to start with changes, and only then", async () => {
    let clock = 100;
    const fake = fakeBackend();
    const catalogue = new SpeechModelCatalogue(fake.bridge, quiet, () => clock);
    const done = catalogue.start();
    await settle();
    fake.reply("list_speech_models").resolve([BASE, { ...TINY, state: "ready" }]);
    await done;
    expect(catalogue.getSnapshot().choiceSince).toBe(0);
    const steps: [number, unknown, number][] = [
      [200, { ...BASE, state: "downloading", downloadedBytes: 1 }, 0],
      [300, { ...BASE, state: "ready" }, 300],
      [400, { ...TINY, state: "not-installed" }, 300],
      [500, { ...BASE, state: "not-installed" }, 500],
      [600, { ...TINY, state: "ready", selected: true }, 600],
    ];
    for (const [time, event, since] of steps) {
      clock = time;
      fake.emit(event);
      expect(catalogue.getSnapshot().choiceSince, `at ${time}`).toBe(since);
    }
  });

  it("keeps an event that overtook the list's answer", async () => {
    const { catalogue, reply, emit, done } = await started();
    emit({ ...BASE, state: "downloading", downloadedBytes: 5_000_000 });
    reply("list_speech_models").resolve([BASE, TINY]);
    await done;
    expect(catalogue.getSnapshot().models[0]).toMatchObject({
      state: "downloading",
      downloadedBytes: 5_000_000,
    });
  });

  it("ignores events that carry no model", async () => {
    const { catalogue, reply, emit, done } = await started();
    reply("list_speech_models").resolve([BASE]);
    await done;
    const before = catalogue.getSnapshot();
    emit("not json {");
    emit({ state: "ready" });
    emit({ id: BASE.id, state: "installed" });
    expect(catalogue.getSnapshot()).toBe(before);
  });

  it("reports a failed read and reads again on retry", async () => {
    const { catalogue, reply, done } = await started();
    reply("list_speech_models").reject("The model catalogue is damaged");
    await done;
    expect(catalogue.getSnapshot()).toMatchObject({
      status: "failed",
      loadError: "The model catalogue is damaged",
    });
    const again = catalogue.load();
    reply("list_speech_models").resolve([BASE]);
    await again;
    expect(catalogue.getSnapshot()).toMatchObject({ status: "ready", loadError: null });
  });

  it("sends one command per click until the backend answers, and keeps its refusal", async () => {
    const { catalogue, calls, reply, done } = await started();
    reply("list_speech_models").resolve([BASE]);
    await done;
    const first = catalogue.download(BASE.id);
    const second = catalogue.download(BASE.id);
    expect(calls.filter(([cmd]) => cmd === "download_speech_model")).toEqual([
      ["download_speech_model", { id: BASE.id }],
    ]);
    expect(catalogue.getSnapshot().pending).toEqual([BASE.id]);
    expect(await second).toBe(false);
    reply("download_speech_model").reject("Not enough free space: 12 MB free, 272 MB needed");
    expect(await first).toBe(false);
    expect(catalogue.getSnapshot()).toMatchObject({
      pending: [],
      failures: { [BASE.id]: "Not enough free space: 12 MB free, 272 MB needed" },
    });
    // The next click clears the old refusal while it is on its way.
    const retry = catalogue.download(BASE.id);
    expect(catalogue.getSnapshot().failures).toEqual({});
    reply("download_speech_model").resolve(null);
    expect(await retry).toBe(true);
  });

  it("marks a model selected once the backend accepts it", async () => {
    const { catalogue, reply, done } = await started();
    reply("list_speech_models").resolve([
      { ...BASE, state: "ready" },
      { ...TINY, state: "ready" },
    ]);
    await done;
    const refused = catalogue.select(TINY.id);
    reply("select_speech_model").reject("Unknown speech model: x");
    await refused;
    expect(catalogue.getSnapshot().models.map((m) => m.selected)).toEqual([true, false]);
    const accepted = catalogue.select(TINY.id);
    reply("select_speech_model").resolve(null);
    await accepted;
    expect(catalogue.getSnapshot().models.map((m) => m.selected)).toEqual([false, true]);
  });
});
