// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { BackendBridge, SpeechModel } from "../../bridge";
import { SpeechModelSection } from "./SpeechModelSection";
import { VoiceInputCard } from "./VoiceInputCard";
import { INITIAL_SPEECH_STATE } from "./speechCapture";
import { SpeechModelCatalogue } from "./speechModels";

afterEach(cleanup);

const MODEL: SpeechModel = {
  id: "sherpa-onnx-moonshine-base-en-int8",
  name: "Moonshine base (English)",
  language: "en",
  sizeBytes: 272_000_000,
  license: "MIT",
  licenseUrl: "https://example.invalid/moonshine/LICENSE",
  url: "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/base.tar.bz2",
  accuracy: "LibriSpeech WER 3.23 % clean / 8.18 % other",
  note: "Decodes when you release R2",
  isDefault: true,
  selected: true,
  state: "not-installed",
  downloadedBytes: 0,
  totalBytes: 272_000_000,
  error: null,
};

async function section(model: SpeechModel) {
  const calls: [string, unknown][] = [];
  const opened: string[] = [];
  const bridge = {
    invoke: async (cmd: string, args?: unknown) => {
      calls.push([cmd, args]);
      return cmd === "list_speech_models" ? [model] : null;
    },
    listen: async () => () => {},
    openExternal: async (address: string) => void opened.push(address),
  } as unknown as BackendBridge;
  const catalogue = new SpeechModelCatalogue(bridge);
  await catalogue.start();
  render(<SpeechModelSection catalogue={catalogue} bridge={bridge} />);
  const row = within(screen.getByRole("listitem", { name: "Moonshine base (English)" }));
  return { calls, opened, row };
}

const buttonsOf = (row: ReturnType<typeof within>) =>
  row.queryAllByRole("button").map((b: HTMLElement) => b.textContent);

describe("SpeechModelSection", () => {
  it.each<[string, Partial<SpeechModel>, string, string[], string | null, string]>([
    ["not installed", {}, "Not installed", ["Download"], null, "download_speech_model"],
    [
      "downloading",
      { state: "downloading", downloadedBytes: 41_300_000 },
      "Downloading 15%",
      ["Cancel"],
      "41.3 MB of 272 MB",
      "cancel_speech_model_download",
    ],
    [
      "cancelled midway",
      { downloadedBytes: 41_300_000 },
      "Not installed",
      ["Resume download"],
      "Stopped at 41.3 MB of 272 MB",
      "download_speech_model",
    ],
    [
      "failed midway",
      { downloadedBytes: 41_300_000, error: "The connection was closed after 41.3 MB" },
      "Not installed",
      ["Retry"],
      "Stopped at 41.3 MB of 272 MB",
      "download_speech_model",
    ],
    [
      "damaged",
      { state: "damaged", error: "encoder_model.ort: SHA-256 does not match" },
      "Damaged",
      ["Download again", "Remove"],
      null,
      "download_speech_model",
    ],
  ])("%s: state, progress, error and buttons", async (_, patch, label, buttons, progress, cmd) => {
    const model = { ...MODEL, ...patch };
    const { row, calls, opened } = await section(model);
    expect(row.getByTestId("model-state").textContent).toBe(label);
    expect(buttonsOf(row)).toEqual(buttons);
    expect(row.queryByTestId("model-progress")?.textContent ?? null).toBe(progress);
    expect(row.queryByRole("alert")?.textContent ?? null).toBe(model.error);
    // The licence is there to read before anything is downloaded.
    fireEvent.click(row.getByRole("link", { name: "MIT" }));
    expect(opened).toEqual([MODEL.licenseUrl]);
    fireEvent.click(row.getByRole("button", { name: buttons[0] }));
    expect(calls.at(-1)).toEqual([cmd, { id: MODEL.id }]);
  });

  it("removes a ready model only after the user confirms", async () => {
    const { row, calls } = await section({ ...MODEL, state: "ready" });
    expect(screen.getByTestId("speech-model-in-use").textContent).toBe(
      "In use: Moonshine base (English)",
    );
    fireEvent.click(row.getByRole("button", { name: "Remove" }));
    expect(calls.map(([cmd]) => cmd)).not.toContain("remove_speech_model");
    fireEvent.click(row.getByRole("button", { name: "Keep" }));
    fireEvent.click(row.getByRole("button", { name: "Remove" }));
    fireEvent.click(row.getByRole("button", { name: "Delete" }));
    expect(calls.at(-1)).toEqual(["remove_speech_model", { id: MODEL.id }]);
  });

  it("offers only a ready model for use", async () => {
    const { row } = await section(MODEL);
    expect(row.getByRole("radio")).toHaveProperty("disabled", true);
    expect(screen.getByTestId("speech-model-in-use").textContent).toMatch(/basic recognizer/);
  });
});

describe("VoiceInputCard recognizer", () => {
  const enhancement = { isProcessing: false, error: null, lastResult: null };
  const speech = {
    ...INITIAL_SPEECH_STATE,
    isSupported: true,
    recognizer: { model: "pocketsphinx", at: 1 },
  };

  it("offers a better model after a dictation on the basic recognizer", () => {
    const open = vi.fn();
    render(
      <VoiceInputCard
        speech={speech}
        active={false}
        locked={false}
        enhancement={enhancement}
        onRequestPermission={() => {}}
        models={{ models: [MODEL], choiceSince: 0 }}
        onOpenModelSettings={open}
      />,
    );
    const card = within(screen.getByTestId("voice-recognizer"));
    card.getByText("Recognizer: basic (PocketSphinx)");
    fireEvent.click(card.getByRole("button", { name: "Download a better model" }));
    expect(open).toHaveBeenCalledTimes(1);
  });

  it("says nothing of recognizers while dictation is unavailable", () => {
    render(
      <VoiceInputCard
        speech={{ ...speech, isSupported: false }}
        active={false}
        locked={false}
        enhancement={enhancement}
        onRequestPermission={() => {}}
        models={{ models: [MODEL], choiceSince: 0 }}
      />,
    );
    expect(screen.queryByTestId("voice-recognizer")).toBeNull();
  });
});
