// The speech models the backend can download for dictation: the catalogue as the page knows
// it, kept current by "speech-model:changed", the user's actions on it, and the texts the
// settings section and the Voice Input card show for a model's state and for the recognizer
// the speech helper runs.
//
// Nothing here starts a download by itself: `download` is only ever called from a click.

import {
  type BackendBridge,
  type SpeechModel,
  type Unsubscribe,
  errorText,
  invokeCommand,
} from "../../bridge";
import { type Logger, logger as defaultLogger } from "../../lib/logger";
import { type Store, createStore } from "../../lib/store";
import type { RecognizerReport } from "./speechCapture";

export const SPEECH_MODEL_EVENT = "speech-model:changed";

/** The recognizer the helper runs without a model, as its "recognizer" message names it. */
export const BASIC_RECOGNIZER = "pocketsphinx";
/** A model from the folder in `THUMBDECK_STT_MODEL_DIR`, as its "recognizer" message names it. */
export const CUSTOM_RECOGNIZER = "custom";

export interface SpeechModelsSnapshot {
  status: "loading" | "ready" | "failed";
  /** Why the list could not be read. */
  loadError: string | null;
  models: readonly SpeechModel[];
  /** A refused command's text per model id, until the next action on that model. */
  failures: Readonly<Record<string, string>>;
  /** Ids whose command is on its way to the backend. */
  pending: readonly string[];
  /**
   * When (the page's clock) the recognizer dictation would start with last changed: a model
   * selected, or the selected one turned ready or removed. The backend then retires an idle
   * helper, so a "recognizer" message from before this time no longer says what runs.
   */
  choiceSince: number;
}

export const INITIAL_SPEECH_MODELS: SpeechModelsSnapshot = Object.freeze({
  status: "loading",
  loadError: null,
  models: [],
  failures: {},
  pending: [],
  choiceSince: 0,
});

const STATES: readonly string[] = [
  "not-installed",
  "downloading",
  "ready",
  "damaged",
] satisfies SpeechModel["state"][];

/** A record from outside, checked for the fields the page relies on. */
export function parseSpeechModel(payload: unknown): SpeechModel | null {
  let value = payload;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (value === null || typeof value !== "object") return null;
  const record = value as Partial<SpeechModel>;
  if (typeof record.id !== "string" || record.id === "") return null;
  if (typeof record.state !== "string" || !STATES.includes(record.state)) return null;
  return record as SpeechModel;
}

/** Puts `model` in place of the record with its id; a selected model unselects the others. */
export function mergeSpeechModel(
  models: readonly SpeechModel[],
  model: SpeechModel,
): SpeechModel[] {
  const known = models.some((m) => m.id === model.id);
  const merged = known ? models.map((m) => (m.id === model.id ? model : m)) : [...models, model];
  if (!model.selected) return merged;
  return merged.map((m) => (m.id !== model.id && m.selected ? { ...m, selected: false } : m));
}

/** The commands that act on one model. */
type ModelCommand =
  | "download_speech_model"
  | "cancel_speech_model_download"
  | "remove_speech_model"
  | "select_speech_model";

/**
 * The page's copy of the catalogue. The list is read once at start (and on a retry); after
 * that every change arrives as an event. An event that arrives while the list is being read
 * is newer than the list's answer may be (the two travel apart), so it is applied again on
 * top of that answer.
 */
export class SpeechModelCatalogue {
  private readonly store: Store<SpeechModelsSnapshot> = createStore(INITIAL_SPEECH_MODELS);
  private unsubscribe: Unsubscribe | null = null;
  private generation = 0;
  private listing: Promise<void> | null = null;
  private eventsWhileListing: SpeechModel[] = [];

  constructor(
    private readonly bridge: BackendBridge,
    private readonly log: Logger = defaultLogger,
    private readonly now: () => number = Date.now,
  ) {}

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  getSnapshot = (): SpeechModelsSnapshot => this.store.getSnapshot();

  /** Listens to the model events and reads the list. */
  async start(): Promise<void> {
    const generation = ++this.generation;
    const unsubscribe = await this.bridge
      .listen(SPEECH_MODEL_EVENT, (payload) => this.handleEvent(payload))
      .catch(() => null);
    if (generation !== this.generation) {
      unsubscribe?.();
      return;
    }
    this.unsubscribe = unsubscribe;
    await this.load();
  }

  dispose(): void {
    this.generation++;
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  /** Reads the list again (the section's Retry after a failed read). */
  load(): Promise<void> {
    this.listing ??= this.list().finally(() => {
      this.listing = null;
    });
    return this.listing;
  }

  handleEvent(payload: unknown): void {
    const model = parseSpeechModel(payload);
    if (model === null) {
      this.log.warn("Ignored a speech model event without a model:", payload);
      return;
    }
    if (this.listing !== null) this.eventsWhileListing.push(model);
    const { models } = this.store.getSnapshot();
    this.setModels(mergeSpeechModel(models, model));
  }

  download(id: string): Promise<boolean> {
    return this.act(id, "download_speech_model");
  }

  /** Stops a download; the backend keeps what arrived for a later resume. */
  cancel(id: string): Promise<boolean> {
    return this.act(id, "cancel_speech_model_download");
  }

  remove(id: string): Promise<boolean> {
    return this.act(id, "remove_speech_model");
  }

  /** Makes a ready model the one dictation uses. */
  async select(id: string): Promise<void> {
    if (await this.act(id, "select_speech_model")) {
      const model = this.store.getSnapshot().models.find((m) => m.id === id);
      if (model && !model.selected) this.handleEvent({ ...model, selected: true });
    }
  }

  private async list(): Promise<void> {
    this.eventsWhileListing = [];
    this.store.update({ status: "loading", loadError: null });
    try {
      const answer: unknown = await invokeCommand(this.bridge, "list_speech_models");
      if (!Array.isArray(answer)) throw "The backend sent no list of speech models";
      let models = answer.map(parseSpeechModel).filter((m): m is SpeechModel => m !== null);
      for (const event of this.eventsWhileListing) models = mergeSpeechModel(models, event);
      this.setModels(models);
      this.store.update({ status: "ready" });
    } catch (error) {
      this.log.error("Failed to read the speech models:", error);
      this.store.update({ status: "failed", loadError: errorText(error) });
    } finally {
      this.eventsWhileListing = [];
    }
  }

  /** Takes a new list; notes the time when it changes what dictation would start with. */
  private setModels(models: readonly SpeechModel[]): void {
    const before = this.store.getSnapshot();
    const known = before.status === "ready" || before.models.length > 0;
    const changed = known && expectedRecognizer(before.models) !== expectedRecognizer(models);
    this.store.update(changed ? { models, choiceSince: this.now() } : { models });
  }

  /** Sends one command for a model; resolves with whether the backend accepted it. */
  private async act(id: string, command: ModelCommand): Promise<boolean> {
    const before = this.store.getSnapshot();
    if (before.pending.includes(id)) return false;
    const failures = Object.fromEntries(Object.entries(before.failures).filter(([k]) => k !== id));
    this.store.update({ failures, pending: [...before.pending, id] });
    let accepted = true;
    try {
      await invokeCommand(this.bridge, command, { id });
    } catch (error) {
      accepted = false;
      const now = this.store.getSnapshot();
      this.store.update({ failures: { ...now.failures, [id]: errorText(error) } });
    }
    const after = this.store.getSnapshot();
    this.store.update({ pending: after.pending.filter((p) => p !== id) });
    return accepted;
  }
}

// ---- Texts -------------------------------------------------------------------------------

const UNITS = ["B", "kB", "MB", "GB", "TB"];

/**
 * A byte count as people read download sizes: decimal units, one decimal below 100 ("41.3 MB"),
 * whole numbers from 100 ("272 MB"), and the next unit once a value would round to 1000.
 */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1000) return `${Math.max(0, Math.round(bytes || 0))} B`;
  let unit = 0;
  let value = bytes;
  for (;;) {
    const shown = value < 100 ? Number(value.toFixed(1)) : Math.round(value);
    if (shown < 1000 || unit === UNITS.length - 1) {
      return `${shown < 100 ? shown.toFixed(1) : String(shown)} ${UNITS[unit]}`;
    }
    value /= 1000;
    unit++;
  }
}

/** Whole percent done, never 100 before the last byte; null when the total is unknown. */
export function downloadPercent(model: Pick<SpeechModel, "downloadedBytes" | "totalBytes">) {
  const { downloadedBytes: done, totalBytes: total } = model;
  if (!(total > 0)) return null;
  return Math.max(0, Math.min(100, Math.floor((done * 100) / total)));
}

/** "41.3 MB of 272 MB", or only what arrived when the total is not known. */
export function progressText(model: SpeechModel): string {
  const done = formatBytes(model.downloadedBytes);
  const total = model.totalBytes > 0 ? model.totalBytes : model.sizeBytes;
  return total > 0 ? `${done} of ${formatBytes(total)}` : done;
}

/** The state in a word or two, as the model's row shows it. */
export function modelStateLabel(model: SpeechModel): string {
  switch (model.state) {
    case "downloading": {
      const percent = downloadPercent(model);
      return percent === null ? "Downloading" : `Downloading ${percent}%`;
    }
    case "ready":
      return "Ready";
    case "damaged":
      return "Damaged";
    default:
      return "Not installed";
  }
}

/** A language code of the catalogue ("en") as its name in English ("English"). */
export function languageName(code: string): string {
  try {
    return new Intl.DisplayNames(["en"], { type: "language" }).of(code) ?? code;
  } catch {
    return code;
  }
}

/** The model dictation uses when it is ready: the selected one, else the default. */
export function chosenModel(models: readonly SpeechModel[]): SpeechModel | null {
  return models.find((m) => m.selected) ?? models.find((m) => m.isDefault) ?? models[0] ?? null;
}

/** What the helper is started with for these models: the ready chosen model, else the basic one. */
export function expectedRecognizer(models: readonly SpeechModel[]): string {
  const chosen = chosenModel(models);
  return chosen?.state === "ready" ? chosen.id : BASIC_RECOGNIZER;
}

/** What the Voice Input card says about the recognizer, and what it offers. */
export interface RecognizerStatus {
  kind: "basic" | "neural" | "custom";
  line: string;
  /** A sentence below the line: what the user can do about the basic recognizer. */
  note: string | null;
  /** The button that opens Settings → Dictation, when there is something to do there. */
  action: string | null;
}

/**
 * The recognizer line of the Voice Input card. The helper's last "recognizer" message is the
 * truth while it is newer than the last change of the models' choice; before the first
 * dictation, and after such a change, the models' states say what the next dictation runs.
 * `models` is null while the catalogue is unknown.
 */
export function recognizerStatus(
  report: RecognizerReport | null,
  models: Pick<SpeechModelsSnapshot, "models" | "choiceSince"> | null,
): RecognizerStatus | null {
  const list = models?.models ?? [];
  const chosen = chosenModel(list);
  if (report?.model === CUSTOM_RECOGNIZER) {
    return {
      kind: "custom",
      line: "Recognizer: your own model (THUMBDECK_STT_MODEL_DIR)",
      note: null,
      action: null,
    };
  }
  const current = report !== null && report.at >= (models?.choiceSince ?? 0) ? report.model : null;
  if (current !== null && current !== BASIC_RECOGNIZER) {
    const name = list.find((m) => m.id === current)?.name ?? current;
    return { kind: "neural", line: `Recognizer: ${name}`, note: null, action: null };
  }
  if (current === null) {
    if (models === null) return null;
    if (chosen?.state === "ready") {
      return { kind: "neural", line: `Recognizer: ${chosen.name}`, note: null, action: null };
    }
  }
  const basic = { kind: "basic" as const, line: "Recognizer: basic (PocketSphinx)" };
  if (chosen === null) return { ...basic, note: null, action: null };
  if (chosen.state === "ready") {
    // The helper was started with the model and fell back: the model did not load.
    return {
      ...basic,
      note: `${chosen.name} could not be loaded, so the basic recognizer runs.`,
      action: "Open Dictation settings",
    };
  }
  if (chosen.state === "downloading") {
    const percent = downloadPercent(chosen);
    const done = percent === null ? "" : ` (${percent}%)`;
    return {
      ...basic,
      note: `${chosen.name} is downloading${done}.`,
      action: "Show download",
    };
  }
  if (chosen.state === "damaged" || chosen.error !== null) {
    return {
      ...basic,
      note: `${chosen.name} could not be downloaded: ${chosen.error ?? "its files are damaged"}`,
      action: "Open Dictation settings",
    };
  }
  if (current === BASIC_RECOGNIZER) {
    return {
      ...basic,
      note: `This dictation used the basic recognizer, which gets many words wrong. ${chosen.name} understands real speech and runs on this computer: a ${formatBytes(chosen.sizeBytes)} download (${chosen.license} licence).`,
      action: "Download a better model",
    };
  }
  return {
    ...basic,
    note: "A better recognizer can be downloaded.",
    action: "Get better recognition",
  };
}
