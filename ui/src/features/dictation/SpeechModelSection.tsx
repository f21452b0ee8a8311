// Settings → Dictation: the speech models of the catalogue, each with its facts and licence
// (shown before any download), its state and progress, the buttons for what can be done with
// it, and which one dictation uses. Every button acts at once; a download starts only here,
// from the user's click.

import { type MouseEvent, useState, useSyncExternalStore } from "react";

import type { BackendBridge, SpeechModel } from "../../bridge";
import { AlertIcon, ExternalGlyph, MicIcon, SpinnerIcon } from "../../components/icons";
import { logger } from "../../lib/logger";
import {
  type SpeechModelCatalogue,
  chosenModel,
  downloadPercent,
  formatBytes,
  languageName,
  modelStateLabel,
  progressText,
} from "./speechModels";

export interface SpeechModelSectionProps {
  catalogue: SpeechModelCatalogue;
  bridge: BackendBridge;
}

/** Which recognizer dictation uses with these models, in the section's words. */
export function inUseText(models: readonly SpeechModel[]): string {
  const chosen = chosenModel(models);
  if (chosen?.state === "ready") return `In use: ${chosen.name}`;
  if (chosen && models.some((m) => m.state === "ready")) {
    return `In use: the basic recognizer (PocketSphinx). Select a downloaded model to use it.`;
  }
  return "In use: the basic recognizer (PocketSphinx), until a model is downloaded.";
}

function hostOf(address: string): string {
  try {
    return new URL(address).host;
  } catch {
    return address;
  }
}

export function SpeechModelSection({ catalogue, bridge }: SpeechModelSectionProps) {
  const snapshot = useSyncExternalStore(catalogue.subscribe, catalogue.getSnapshot);
  const { models, status } = snapshot;
  const open = (event: MouseEvent<HTMLAnchorElement>, address: string) => {
    event.preventDefault();
    bridge.openExternal(address).catch((error: unknown) => logger.error("Failed to open:", error));
  };
  return (
    <section className="settings-section speech-models" aria-label="Dictation">
      <h3 className="settings-heading">
        <MicIcon size={18} className="accent" />
        Dictation
      </h3>
      <p className="settings-text">
        Speech is recognised on this computer. The basic recognizer needs no download but gets many
        words wrong; a speech model understands real speech. A model is downloaded once, only when
        you click Download, and stays in Thumbdeck&apos;s data folder.
      </p>
      {models.length > 0 ? (
        <div className="speech-model-in-use" data-testid="speech-model-in-use">
          {inUseText(models)}
        </div>
      ) : null}
      {status === "loading" && models.length === 0 ? (
        <div className="settings-text speech-model-loading">
          <SpinnerIcon size={14} /> Reading the speech models...
        </div>
      ) : null}
      {status === "failed" ? (
        <div className="error-box" role="alert" data-testid="speech-models-error">
          <AlertIcon size={14} />
          <span>Could not read the speech models: {snapshot.loadError}</span>
          <button type="button" className="outline-button" onClick={() => void catalogue.load()}>
            Retry
          </button>
        </div>
      ) : null}
      <ul className="speech-model-list">
        {models.map((model) => (
          <SpeechModelRow
            key={model.id}
            model={model}
            busy={snapshot.pending.includes(model.id)}
            failure={snapshot.failures[model.id] ?? null}
            catalogue={catalogue}
            onOpen={open}
          />
        ))}
      </ul>
    </section>
  );
}

interface RowProps {
  model: SpeechModel;
  busy: boolean;
  /** The backend's refusal of the last command for this model. */
  failure: string | null;
  catalogue: SpeechModelCatalogue;
  onOpen: (event: MouseEvent<HTMLAnchorElement>, address: string) => void;
}

function SpeechModelRow({ model, busy, failure, catalogue, onOpen }: RowProps) {
  const [confirmRemove, setConfirmRemove] = useState(false);
  const { id, state } = model;
  const error = failure ?? model.error;
  const percent = downloadPercent(model);
  const download = () => void catalogue.download(id);
  const remove = () => {
    setConfirmRemove(false);
    void catalogue.remove(id);
  };
  const label =
    state === "damaged"
      ? "Download again"
      : error !== null
        ? "Retry"
        : model.downloadedBytes > 0
          ? "Resume download"
          : "Download";
  return (
    <li className="settings-box speech-model" aria-label={model.name} data-testid={`model-${id}`}>
      <div className="speech-model-head">
        <label
          className="speech-model-choice"
          title={state === "ready" ? undefined : "Download it first"}
        >
          <input
            type="radio"
            name="speech-model"
            checked={model.selected && state === "ready"}
            disabled={state !== "ready" || busy}
            onChange={() => void catalogue.select(id)}
          />
          <span className="speech-model-name">{model.name}</span>
        </label>
        {model.isDefault ? <span className="badge">RECOMMENDED</span> : null}
        <span className={`badge speech-model-state state-${state}`} data-testid="model-state">
          {modelStateLabel(model)}
        </span>
      </div>
      <div className="speech-model-facts">
        {languageName(model.language)} · {formatBytes(model.sizeBytes)} · {model.accuracy}
      </div>
      {model.note ? <div className="speech-model-facts">{model.note}</div> : null}
      <div className="speech-model-facts">
        Licence:{" "}
        <a
          className="model-link"
          href={model.licenseUrl}
          onClick={(event) => onOpen(event, model.licenseUrl)}
        >
          {model.license} <ExternalGlyph size={11} />
        </a>{" "}
        · downloaded from {hostOf(model.url)}
      </div>
      {state === "downloading" || (state === "not-installed" && model.downloadedBytes > 0) ? (
        <div className="speech-model-progress">
          <div
            className="progress-track"
            role="progressbar"
            aria-label={`${model.name} download`}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent ?? undefined}
          >
            <div
              className={`progress-fill${state === "downloading" ? "" : " paused"}`}
              style={{ width: `${percent ?? 0}%` }}
            />
          </div>
          <span className="progress-text" data-testid="model-progress">
            {state === "downloading" ? progressText(model) : `Stopped at ${progressText(model)}`}
          </span>
        </div>
      ) : null}
      {error !== null ? (
        <div className="error-box" role="alert" data-testid="model-error">
          <AlertIcon size={14} />
          <span>{error}</span>
        </div>
      ) : null}
      <div className="speech-model-actions">
        {state === "downloading" ? (
          <button
            type="button"
            className="button-outline"
            disabled={busy}
            onClick={() => void catalogue.cancel(id)}
          >
            Cancel
          </button>
        ) : null}
        {state === "not-installed" || state === "damaged" ? (
          <button type="button" className="button-primary" disabled={busy} onClick={download}>
            {busy ? <SpinnerIcon size={14} /> : null}
            {label}
          </button>
        ) : null}
        {(state === "ready" || state === "damaged") && !confirmRemove ? (
          <button
            type="button"
            className="button-outline"
            disabled={busy}
            onClick={() => setConfirmRemove(true)}
          >
            Remove
          </button>
        ) : null}
        {confirmRemove && (state === "ready" || state === "damaged") ? (
          <span className="speech-model-confirm">
            <span>Delete its files? It can be downloaded again.</span>
            <button type="button" className="button-outline destructive" onClick={remove}>
              Delete
            </button>
            <button type="button" className="button-text" onClick={() => setConfirmRemove(false)}>
              Keep
            </button>
          </span>
        ) : null}
      </div>
    </li>
  );
}
