// The settings dialog's section for AI enhancement: API key, validation, model and switch.
// Every edit writes through to the model at once.

import { useState, useSyncExternalStore } from "react";

import type { BackendBridge } from "../../bridge";
import {
  BrainGlyph,
  CheckGlyph,
  ExternalGlyph,
  EyeGlyph,
  EyeOffGlyph,
  KeyGlyph,
  SpinnerIcon,
  TrashGlyph,
} from "../../components/icons";
import { AI_PROVIDER_CONFIG } from "../../lib/config";
import { logger } from "../../lib/logger";
import {
  AI_MODELS,
  API_KEY_PREFIX,
  type AiSettingsModel,
  isConfigured,
  isValidated,
  keyStatusOf,
} from "./aiSettings";

/**
 * The credential store's failure as a sentence with its fix; the system's own text stays in
 * the tooltip for a bug report.
 */
export function keyStoreMessage(problem: string): string {
  return /secret|keyring|dbus|d-bus|org\.freedesktop/i.test(problem)
    ? "The system keyring could not be reached, so the key is kept only until Thumbdeck closes. Start and unlock your keyring (GNOME Keyring or KWallet), then enter the key again."
    : `The key could not be stored in the system keyring (${problem}), so it is kept only until Thumbdeck closes.`;
}

export interface AiSettingsSectionProps {
  settings: AiSettingsModel;
  bridge: BackendBridge;
  keyPageUrl?: string;
}

export function AiSettingsSection({
  settings,
  bridge,
  keyPageUrl = AI_PROVIDER_CONFIG.keyPageUrl,
}: AiSettingsSectionProps) {
  const state = useSyncExternalStore(settings.subscribe, settings.getSnapshot);
  const [shown, setShown] = useState(false);
  const configured = isConfigured(state);
  const validated = isValidated(state);
  const keyStatus = keyStatusOf(state);
  const model = AI_MODELS.find((m) => m.id === state.record.model);
  const openKeyPage = () => {
    bridge
      .openExternal(keyPageUrl)
      .catch((error: unknown) => logger.error("Failed to open:", error));
  };
  return (
    <section className="settings-section ai-settings" aria-label="AI Dictation Enhancement">
      <h3 className="settings-heading">
        <BrainGlyph size={18} className="accent" />
        AI Dictation Enhancement
      </h3>
      <p className="settings-text">
        Enhance your dictation with AI. Your speech is refined based on the app you&apos;re using
        and what you&apos;re working on.
      </p>
      <div className="ai-key-label">
        <label htmlFor="ai-api-key" className="settings-label">
          <KeyGlyph size={14} /> Gemini API Key
        </label>
        <button type="button" className="text-button" onClick={openKeyPage}>
          Get API Key <ExternalGlyph size={12} />
        </button>
      </div>
      <div className="ai-key-field">
        <input
          id="ai-api-key"
          className="mono text-field"
          type={shown ? "text" : "password"}
          autoComplete="off"
          spellCheck={false}
          placeholder={`${API_KEY_PREFIX}...`}
          value={state.apiKey}
          onChange={(event) => void settings.setUserApiKey(event.target.value)}
        />
        <button
          type="button"
          className="icon-button"
          title={shown ? "Hide API key" : "Show API key"}
          aria-label={shown ? "Hide API key" : "Show API key"}
          onClick={() => setShown(!shown)}
        >
          {shown ? <EyeOffGlyph size={14} /> : <EyeGlyph size={14} />}
        </button>
        {state.apiKey !== "" ? (
          <button
            type="button"
            className="icon-button destructive"
            title="Clear API key"
            aria-label="Clear API key"
            onClick={() => void settings.clearSettings()}
          >
            <TrashGlyph size={14} />
          </button>
        ) : null}
      </div>
      {state.keyStoreProblem ? (
        <div
          className="settings-text ai-note"
          data-testid="ai-keystore-problem"
          title={state.keyStoreProblem}
        >
          {keyStoreMessage(state.keyStoreProblem)}
        </div>
      ) : null}
      {keyStatus === "malformed" && !state.validationError ? (
        <div className="settings-text ai-note" data-testid="ai-key-note">
          This is not a Gemini API key: keys start with &apos;{API_KEY_PREFIX}&apos; and are 39
          characters long.
        </div>
      ) : keyStatus === "unchecked" ? (
        <div className="settings-text ai-note" data-testid="ai-key-note">
          Not checked yet: validate the key to confirm that Gemini accepts it.
        </div>
      ) : null}
      <div className="ai-validate-row">
        <button
          type="button"
          className="outline-button"
          disabled={state.apiKey === "" || state.isValidating}
          onClick={() => void settings.validateApiKey()}
        >
          {state.isValidating ? (
            <>
              <SpinnerIcon size={14} /> Validating...
            </>
          ) : validated ? (
            <>
              <CheckGlyph size={14} /> Validated
            </>
          ) : (
            <>
              <KeyGlyph size={14} /> Validate API Key
            </>
          )}
        </button>
        {validated ? (
          <span className="green ai-ready">
            <CheckGlyph size={14} /> Ready to enhance
          </span>
        ) : null}
      </div>
      {state.validationError ? (
        <div className="ai-validation-error destructive" role="alert">
          <span>{state.validationError}</span>
          <button type="button" className="text-button" onClick={openKeyPage}>
            Get a new API key <ExternalGlyph size={12} />
          </button>
        </div>
      ) : null}
      <label htmlFor="ai-model" className="settings-label">
        AI Model
      </label>
      <select
        id="ai-model"
        className="select-field"
        value={model ? model.id : ""}
        onChange={(event) => void settings.setModel(event.target.value)}
      >
        {model ? null : <option value="">Select a model</option>}
        {AI_MODELS.map((m) => (
          <option key={m.id} value={m.id}>
            {m.name}
          </option>
        ))}
      </select>
      {model ? <p className="settings-text">{model.description}</p> : null}
      {configured ? (
        <label className="ai-enable-row">
          <BrainGlyph size={14} />
          Enable AI Enhancement
          <input
            type="checkbox"
            checked={state.record.enabled}
            onChange={(event) => void settings.setEnabled(event.target.checked)}
          />
        </label>
      ) : null}
    </section>
  );
}
