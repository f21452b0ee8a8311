// The settings dialog: tool adapters, input, system, AI enhancement and privacy, in that order.
// The input sliders and the system checkboxes belong to the open dialog alone: they start from
// their initial values at every opening and are neither stored nor sent anywhere.

import { type ReactNode, useEffect, useId, useState, useSyncExternalStore } from "react";

import { ChartIcon, SaveIcon } from "../../components/icons";
import type { UsageCounters } from "../usage";

export interface DialogControls {
  deadzone: number;
  triggerThreshold: number;
  launchOnStartup: boolean;
  startMinimized: boolean;
}

export const INITIAL_DIALOG_CONTROLS: Readonly<DialogControls> = Object.freeze({
  deadzone: 15,
  triggerThreshold: 50,
  launchOnStartup: false,
  startMinimized: false,
});

export interface SettingsDialogProps {
  onClose: () => void;
  usage: UsageCounters;
  /** The "Tool adapters" section, with the terminal shell selector. */
  adapters: ReactNode;
  /** The "AI Dictation Enhancement" section. */
  aiSection: ReactNode;
}

/** Where the AI enhancement settings go until that section is wired in. */
export function AiSettingsSectionSlot() {
  return (
    <section className="settings-section" data-testid="ai-settings-slot">
      <h3 className="settings-heading">AI Dictation Enhancement</h3>
    </section>
  );
}

export function SettingsDialog({ onClose, usage, adapters, aiSection }: SettingsDialogProps) {
  const [controls, setControls] = useState<DialogControls>(INITIAL_DIALOG_CONTROLS);
  const telemetry = useSyncExternalStore(usage.subscribe, usage.isEnabled);
  const titleId = useId();

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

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
          <section className="settings-section">
            <h3 className="settings-heading">Input Settings</h3>
            <Slider
              label="Stick Deadzone"
              min={0}
              max={50}
              step={1}
              value={controls.deadzone}
              onChange={(deadzone) => setControls((c) => ({ ...c, deadzone }))}
            />
            <Slider
              label="Trigger Threshold"
              min={10}
              max={90}
              step={5}
              value={controls.triggerThreshold}
              onChange={(triggerThreshold) => setControls((c) => ({ ...c, triggerThreshold }))}
            />
          </section>
          <section className="settings-section">
            <h3 className="settings-heading">System</h3>
            <label className="check-row">
              <input
                type="checkbox"
                checked={controls.launchOnStartup}
                onChange={(event) =>
                  setControls((c) => ({ ...c, launchOnStartup: event.target.checked }))
                }
              />
              Launch on Startup
            </label>
            <label className="check-row">
              <input
                type="checkbox"
                checked={controls.startMinimized}
                onChange={(event) =>
                  setControls((c) => ({ ...c, startMinimized: event.target.checked }))
                }
              />
              Start Minimized
            </label>
          </section>
          {aiSection}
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
        <footer className="dialog-footer">
          <button type="button" className="button-text" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="button-primary" onClick={onClose}>
            <SaveIcon size={14} /> Save Changes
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
  value: number;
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
        {Math.round(value)}%
      </output>
      <input
        id={id}
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(event) => onChange(Number(event.target.value))}
      />
    </div>
  );
}
