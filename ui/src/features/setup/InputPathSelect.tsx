// The Linux setup step's choice of input path: automatic (the backend picks for this desktop)
// or one path forced. Stored in the settings file; the backend reads it once at start-up, and
// THUMBDECK_INPUT in the environment still wins over it.

import "./InputPathSelect.css";

import { useEffect, useState } from "react";

import { type BackendBridge, type InputPathSetting, errorText, invokeCommand } from "../../bridge";

export const INPUT_PATH_CHOICES: ReadonlyArray<{ value: InputPathSetting; label: string }> = [
  { value: "automatic", label: "Automatic" },
  { value: "x11", label: "X11" },
  { value: "wayland", label: "Wayland virtual keyboard" },
  { value: "uinput", label: "uinput" },
];

export function InputPathSelect({ invoke }: { invoke: BackendBridge["invoke"] }) {
  const [chosen, setChosen] = useState<InputPathSetting | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    invokeCommand({ invoke }, "get_system_settings").then(
      (settings) => current && setChosen(settings.inputPath ?? "automatic"),
      (failure: unknown) => current && setError(errorText(failure)),
    );
    return () => {
      current = false;
    };
  }, [invoke]);

  const choose = (path: InputPathSetting) => {
    invokeCommand({ invoke }, "set_input_path", { path }).then(
      (settings) => {
        setChosen(settings.inputPath ?? path);
        setError(null);
      },
      (failure: unknown) => setError(errorText(failure)),
    );
  };

  return (
    <div className="guide-box input-path-choice" data-testid="input-path-choice">
      <label htmlFor="input-path-select">
        <strong>Input path</strong>
      </label>
      <select
        id="input-path-select"
        className="select-field"
        value={chosen ?? "automatic"}
        disabled={chosen === null}
        onChange={(event) => choose(event.target.value as InputPathSetting)}
      >
        {INPUT_PATH_CHOICES.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.label}
          </option>
        ))}
      </select>
      <p>Applies at the next start of Thumbdeck.</p>
      {error ? <p role="alert">{error}</p> : null}
    </div>
  );
}
