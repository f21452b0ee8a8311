// The "Tool adapters" section of the settings dialog: the terminal shell selector, a Refresh
// button that has every tool asked again, and one card per tool with its status, the exact
// bindings an install would write, its conflicts and the install, repair and remove buttons.

import { useState, useSyncExternalStore } from "react";

import type { TerminalVariantId } from "../../bridge";
import {
  AlertIcon,
  ProfileIcon,
  RefreshIcon,
  SlidersIcon,
  SpinnerIcon,
  UndoIcon,
} from "../../components/icons";
import { normalizeProfileId, profileInfo } from "../../lib/profiles";
import {
  type AdapterStatus,
  type ToolAdapterModel,
  capabilityLabel,
  cardButtons,
} from "./toolAdapterModel";

export const TERMINAL_OPTIONS: ReadonlyArray<{ id: TerminalVariantId; label: string }> = [
  { id: "unknown", label: "Not selected" },
  { id: "zsh", label: "Zsh" },
  { id: "bash", label: "Bash / readline" },
  { id: "powershell", label: "PowerShell" },
];

const terminalLabel = (id: TerminalVariantId): string =>
  TERMINAL_OPTIONS.find((option) => option.id === id)?.label ?? id;

/**
 * The line beside the shell selector: which detected shell is in effect, and, when the saved
 * choice differs, that the detected one wins; null when no shell is detected.
 */
export function detectedShellLine(
  detected: TerminalVariantId | null,
  saved: TerminalVariantId,
): string | null {
  if (detected === null) return null;
  const line = `Detected in the focused terminal: ${terminalLabel(detected)}`;
  return saved === detected || saved === "unknown"
    ? line
    : `${line}, in effect instead of ${terminalLabel(saved)}`;
}

export interface AdapterSectionProps {
  model: ToolAdapterModel;
  /** The user's saved shell, which the selector shows and edits. */
  savedVariant: TerminalVariantId;
  /** The shell detected in the focused terminal while it is in effect, or null. */
  detectedVariant: TerminalVariantId | null;
  onTerminalVariant: (variant: TerminalVariantId) => void;
}

export function AdapterSection({
  model,
  savedVariant,
  detectedVariant,
  onTerminalVariant,
}: AdapterSectionProps) {
  const state = useSyncExternalStore(model.subscribe, model.getSnapshot);
  const detectedLine = detectedShellLine(detectedVariant, savedVariant);
  // Probing runs every tool, which takes seconds with a slow one: the button says so meanwhile.
  const [refreshing, setRefreshing] = useState(false);
  const refresh = () => {
    setRefreshing(true);
    void model.refresh(true).finally(() => setRefreshing(false));
  };
  return (
    <section className="settings-section" data-testid="adapters-section">
      <div className="adapter-heading">
        <h3 className="settings-heading">
          <SlidersIcon size={16} /> Tool adapters
        </h3>
        <button
          type="button"
          className="button-outline"
          data-testid="adapter-refresh"
          disabled={state.isLoading || refreshing}
          onClick={refresh}
        >
          {refreshing ? <SpinnerIcon size={14} /> : <RefreshIcon size={14} />}
          {refreshing ? "Refreshing..." : "Refresh"}
        </button>
      </div>
      <p className="settings-text">
        Native mode works immediately. Optional adapters add richer documented actions using
        reserved bindings. ThumbDeck previews every change, detects conflicts, creates a backup, and
        validates the result before enabling optimized mode.
      </p>
      <div className="settings-box terminal-box">
        <div className="terminal-box-text">
          <label className="settings-label" htmlFor="terminal-variant">
            Terminal shell adapter
          </label>
          <p className="settings-text">
            Select the shell explicitly so word and line editing never assumes incompatible
            shortcuts.
          </p>
        </div>
        <select
          id="terminal-variant"
          className="terminal-select"
          data-testid="terminal-variant"
          aria-describedby={detectedLine !== null ? "terminal-detected" : undefined}
          value={savedVariant}
          onChange={(event) => onTerminalVariant(event.target.value as TerminalVariantId)}
        >
          {TERMINAL_OPTIONS.map((option) => (
            <option key={option.id} value={option.id}>
              {option.label}
            </option>
          ))}
        </select>
        <div className="terminal-status" role="status" aria-live="polite">
          {detectedLine !== null && (
            <p id="terminal-detected" className="terminal-detected" data-testid="terminal-detected">
              {detectedLine}
            </p>
          )}
        </div>
      </div>
      {state.error !== null && (
        <div className="error-box" role="alert" data-testid="adapter-error">
          <AlertIcon size={16} />
          <span>{state.error}</span>
        </div>
      )}
      {state.isLoading ? (
        <div className="adapter-loading" role="status" data-testid="adapter-loading">
          <SpinnerIcon size={16} /> Reading tool configuration...
        </div>
      ) : (
        <div className="adapter-cards" aria-busy={refreshing}>
          {state.statuses.map((status) => (
            <AdapterCard
              key={status.profile}
              status={status}
              pendingProfile={state.pendingProfile}
              onInstall={model.install}
              onRepair={model.repair}
              onRestore={model.restore}
            />
          ))}
        </div>
      )}
    </section>
  );
}

export interface AdapterCardProps {
  status: AdapterStatus;
  pendingProfile: string | null;
  onInstall: (profile: string) => void;
  onRepair: (profile: string) => void;
  onRestore: (profile: string) => void;
}

export function AdapterCard({
  status,
  pendingProfile,
  onInstall,
  onRepair,
  onRestore,
}: AdapterCardProps) {
  const profile = normalizeProfileId(status.profile);
  const info = profileInfo(profile);
  const buttons = cardButtons(status, pendingProfile);
  const optimized = status.mode === "optimized";
  return (
    <article className="adapter-card" data-testid={`adapter-${status.profile}`}>
      <header className="adapter-card-head">
        <ProfileIcon profile={profile} size={20} style={{ color: info.accent }} />
        <strong className="adapter-label">{info.label}</strong>
        <span
          className={`mode-badge${optimized ? " optimized" : ""}`}
          data-testid={`adapter-mode-${status.profile}`}
        >
          {status.mode.toUpperCase()}
        </span>
      </header>
      <p className="adapter-message" data-testid={`adapter-message-${status.profile}`}>
        {status.message}
      </p>
      {status.version && <p className="mono-small">Detected: {status.version}</p>}
      {status.capabilities.length > 0 && (
        <div className="capability-chips">
          {status.capabilities.map((tag) => (
            <span key={tag} className="capability-chip">
              {capabilityLabel(tag)}
            </span>
          ))}
        </div>
      )}
      {status.configPath !== "" && (
        <p className="mono-small ellipsis" title={status.configPath}>
          {status.configPath}
        </p>
      )}
      {status.preview.length > 0 && (
        <details className="binding-preview">
          <summary>Exact binding preview</summary>
          <ul data-testid={`adapter-preview-${status.profile}`}>
            {status.preview.map((line, index) => (
              <li key={index}>{line}</li>
            ))}
          </ul>
        </details>
      )}
      {status.conflicts.length > 0 && (
        <div className="conflict-box" data-testid={`adapter-conflicts-${status.profile}`}>
          {status.conflicts.map((line, index) => (
            <div key={index}>{line}</div>
          ))}
        </div>
      )}
      {(buttons.restore || buttons.repair || buttons.install) && (
        <div className="adapter-actions">
          {buttons.restore && (
            <button
              type="button"
              className="button-outline"
              disabled={buttons.disabled}
              onClick={() => onRestore(status.profile)}
            >
              <UndoIcon size={14} /> Remove ThumbDeck bindings
            </button>
          )}
          {buttons.repair && (
            <button
              type="button"
              className="button-outline"
              disabled={buttons.disabled}
              onClick={() => onRepair(status.profile)}
            >
              <RefreshIcon size={14} /> Repair bindings
            </button>
          )}
          {buttons.install && (
            <button
              type="button"
              className="button-primary"
              disabled={buttons.disabled}
              onClick={() => onInstall(status.profile)}
            >
              {buttons.disabled ? <SpinnerIcon size={14} /> : <SlidersIcon size={14} />} Install
              optimized bindings
            </button>
          )}
        </div>
      )}
    </article>
  );
}
