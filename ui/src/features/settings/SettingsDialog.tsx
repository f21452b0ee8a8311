// The settings dialog: tool adapters, input, system, dictation, AI enhancement and privacy, in
// that order.
// The input sliders and the system checkboxes show the backend's values at every opening and
// are sent when the user saves ("Cancel", Escape and a click outside drop the edits); every
// other control acts at once.

import {
  type ReactNode,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";

import type { BackendBridge, SystemSettings } from "../../bridge";
import { AlertIcon, ChartIcon, SaveIcon, SpinnerIcon } from "../../components/icons";
import { logger } from "../../lib/logger";
import { loadSystemSettings, saveSystemSettings } from "./systemSettings";

/** The local usage statistics switch the dialog shows (the page's usage counters). */
export interface UsageSwitch {
  subscribe: (listener: () => void) => () => void;
  isEnabled: () => boolean;
  setTelemetryEnabled: (enabled: boolean) => Promise<void>;
}

/** A section the dialog can open at: scrolled into view and its first control focused. */
export type SettingsSection = "dictation" | "ai";

export interface SettingsDialogProps {
  onClose: () => void;
  usage: UsageSwitch;
  bridge: BackendBridge;
  /** The "Tool adapters" section, with the terminal shell selector. */
  adapters: ReactNode;
  /** The "Dictation" section: the speech models. */
  dictationSection?: ReactNode;
  /** The "AI Dictation Enhancement" section. */
  aiSection: ReactNode;
  initialSection?: SettingsSection;
}

/** Where the AI enhancement settings go until that section is wired in. */
export function AiSettingsSectionSlot() {
  return (
    <section className="settings-section" data-testid="ai-settings-slot">
      <h3 className="settings-heading">AI Dictation Enhancement</h3>
    </section>
  );
}

type Loaded =
  | { state: "loading" }
  | { state: "failed"; error: string }
  | { state: "ready"; saved: SystemSettings };

export function SettingsDialog({
  onClose,
  usage,
  bridge,
  adapters,
  dictationSection,
  aiSection,
  initialSection,
}: SettingsDialogProps) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [controls, setControls] = useState<SystemSettings | null>(null);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const telemetry = useSyncExternalStore(usage.subscribe, usage.isEnabled);
  const titleId = useId();
  const aiRef = useRef<HTMLDivElement>(null);
  const dictationRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    loadSystemSettings(bridge).then(
      (saved) => {
        if (!live) return;
        setLoaded({ state: "ready", saved });
        setControls(saved);
      },
      (error: unknown) => {
        logger.error("Failed to read the input and system settings:", error);
        if (live) setLoaded({ state: "failed", error: String(error) });
      },
    );
    return () => {
      live = false;
    };
  }, [bridge]);

  useLayoutEffect(() => {
    if (initialSection === undefined) return;
    const section = (initialSection === "ai" ? aiRef : dictationRef).current;
    section?.scrollIntoView({ block: "start" });
    // The key field of the AI section. In the dictation section the first model's choice or
    // licence link, never a button: a stray key press must not start a download.
    const field =
      initialSection === "ai"
        ? (section?.querySelector<HTMLElement>("input") ?? section?.querySelector("button"))
        : section?.querySelector<HTMLElement>("input:not(:disabled), a[href]");
    field?.focus({ preventScroll: true });
  }, [initialSection]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const save = () => {
    if (loaded.state !== "ready" || controls === null) {
      onClose();
      return;
    }
    setSaving(true);
    setSaveError(null);
    saveSystemSettings(bridge, loaded.saved, controls).then(onClose, (error: unknown) => {
      setSaving(false);
      setSaveError(String(error));
    });
  };
  const update = (change: Partial<SystemSettings>) =>
    setControls((current) => (current ? { ...current, ...change } : current));
  const ready = controls !== null;

  return (
    <div
      className="dialog-backdrop"
      data-testid="settings-backdrop"
      onMouseDown={(event) => event.target === event.currentTarget && onClose()}
    >
      <div
        className="settings-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        data-testid="settings-dialog"
      >
        <h2 id={titleId} className="dialog-title">
          Settings
        </h2>
        <div className="dialog-content">
          {adapters}
          <section className="settings-section" aria-label="Input Settings">
            <h3 className="settings-heading">Input Settings</h3>
            <Slider
              label="Stick Deadzone"
              min={0}
              max={50}
              step={1}
              value={controls?.stickDeadzone ?? null}
              onChange={(stickDeadzone) => update({ stickDeadzone })}
            />
            <Slider
              label="Trigger Threshold"
              min={10}
              max={90}
              step={5}
              value={controls?.triggerThreshold ?? null}
              onChange={(triggerThreshold) => update({ triggerThreshold })}
            />
            <p className="settings-text">
              Stick movements inside the dead zone count as centred. The left trigger switches to
              the command layer once pressed past the threshold.
            </p>
          </section>
          <section className="settings-section" aria-label="System">
            <h3 className="settings-heading">System</h3>
            <label className="check-row">
              <input
                type="checkbox"
                disabled={!ready}
                checked={controls?.launchOnStartup ?? false}
                onChange={(event) => update({ launchOnStartup: event.target.checked })}
              />
              Launch on Startup
            </label>
            <label className="check-row">
              <input
                type="checkbox"
                disabled={!ready}
                checked={controls?.startMinimized ?? false}
                onChange={(event) => update({ startMinimized: event.target.checked })}
              />
              Start Minimized
            </label>
            <p className="settings-text">
              Launch on Startup starts Thumbdeck when you log in. Start Minimized starts it with its
              window minimized; the controller works all the same.
            </p>
            {loaded.state === "failed" ? (
              <div className="error-box" role="alert">
                <AlertIcon size={14} />
                <span>Could not read these settings: {loaded.error}</span>
              </div>
            ) : null}
          </section>
          {dictationSection ? (
            <div ref={dictationRef} className="settings-anchor" data-testid="settings-dictation">
              {dictationSection}
            </div>
          ) : null}
          <div ref={aiRef} className="settings-anchor" data-testid="settings-ai">
            {aiSection}
          </div>
          <section className="settings-section">
            <h3 className="settings-heading">Privacy</h3>
            <label className="check-row privacy-row">
              <ChartIcon size={16} />
              <span className="privacy-label">Anonymous controller statistics</span>
              <input
                type="checkbox"
                data-testid="telemetry-switch"
                checked={telemetry}
                onChange={(event) => void usage.setTelemetryEnabled(event.target.checked)}
              />
            </label>
            <p className="settings-text">
              Content-free counts are saved locally. They record which controller actions and
              features are used, never what they act on. Prompts, commands, file names, and
              dictation content are never collected.
            </p>
          </section>
        </div>
        {saveError ? (
          <div className="error-box dialog-error" role="alert" data-testid="settings-save-error">
            <AlertIcon size={14} />
            <span>{saveError}</span>
          </div>
        ) : null}
        <footer className="dialog-footer">
          <button type="button" className="button-text" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="button-primary" disabled={saving} onClick={save}>
            {saving ? <SpinnerIcon size={14} /> : <SaveIcon size={14} />} Save Changes
          </button>
        </footer>
      </div>
    </div>
  );
}

interface SliderProps {
  label: string;
  min: number;
  max: number;
  step: number;
  /** Null until the backend's value has arrived. */
  value: number | null;
  onChange: (value: number) => void;
}

function Slider({ label, min, max, step, value, onChange }: SliderProps) {
  const id = useId();
  return (
    <div className="slider-row">
      <label htmlFor={id} className="settings-label">
        {label}
      </label>
      <output htmlFor={id} className="slider-value">
        {value === null ? "…" : `${Math.round(value)}%`}
      </output>
      <input
        id={id}
        type="range"
        min={min}
        max={max}
        step={step}
        disabled={value === null}
        value={value ?? min}
        onChange={(event) => onChange(Number(event.target.value))}
      />
    </div>
  );
}
