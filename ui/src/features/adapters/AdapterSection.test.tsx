// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

import type { BackendBridge, EngineStateSnapshot } from "../../bridge";
import { detectedShell, readSnapshot } from "../engine";
import { AdapterSection } from "./AdapterSection";
import { ToolAdapterModel } from "./toolAdapterModel";

afterEach(cleanup);

const quiet = { log: () => {}, warn: () => {}, error: () => {} };
const idleBridge = { invoke: () => new Promise(() => {}) } as unknown as BackendBridge;

/** The section as the frame shows it for an engine snapshot. */
function show(snapshot: Partial<EngineStateSnapshot>, onTerminalVariant = vi.fn()) {
  const state = readSnapshot({
    enabled: true,
    activeProfile: "terminal",
    activeAdapterMode: "native",
    terminalVariant: "unknown",
    availableProfiles: ["claude", "gemini", "codex", "terminal"],
    automaticProfile: true,
    savedTerminalVariant: "unknown",
    ...snapshot,
  });
  render(
    <AdapterSection
      model={new ToolAdapterModel(idleBridge, () => {}, quiet)}
      savedVariant={state.savedTerminalVariant}
      detectedVariant={detectedShell(state)}
      onTerminalVariant={onTerminalVariant}
    />,
  );
  return onTerminalVariant;
}

const selector = () => screen.getByTestId<HTMLSelectElement>("terminal-variant");
const line = () => screen.queryByTestId("terminal-detected")?.textContent ?? null;

it.each([
  [
    "a detected shell, nothing saved",
    { terminalVariant: "zsh" },
    "unknown",
    "Detected in the focused terminal: Zsh",
  ],
  [
    "a detected shell over another saved one",
    { terminalVariant: "zsh", savedTerminalVariant: "bash" },
    "bash",
    "Detected in the focused terminal: Zsh, in effect instead of Bash / readline",
  ],
  [
    "the detected shell is the saved one",
    { terminalVariant: "powershell", savedTerminalVariant: "powershell" },
    "powershell",
    "Detected in the focused terminal: PowerShell",
  ],
  [
    "a coding tool in the terminal runs with the saved shell",
    { activeProfile: "claude", terminalVariant: "bash", savedTerminalVariant: "bash" },
    "bash",
    null,
  ],
  [
    "a terminal without a shell in its foreground",
    { terminalVariant: "unknown", savedTerminalVariant: "zsh" },
    "zsh",
    null,
  ],
  [
    "Automatic off: the saved shell is in effect",
    { automaticProfile: false, terminalVariant: "bash", savedTerminalVariant: "bash" },
    "bash",
    null,
  ],
] as const)("%s", (_case, snapshot, shown, expected) => {
  show(snapshot);
  expect(selector().value).toBe(shown);
  expect(line()).toBe(expected);
  expect(selector().getAttribute("aria-describedby")).toBe(
    expected === null ? null : "terminal-detected",
  );
});

it("sends a choice and keeps showing the saved shell until the backend's answer", () => {
  const choose = show({ terminalVariant: "zsh", savedTerminalVariant: "unknown" });
  fireEvent.change(selector(), { target: { value: "bash" } });
  expect(choose).toHaveBeenCalledExactlyOnceWith("bash");
  expect(selector().value).toBe("unknown");
  expect(line()).toBe("Detected in the focused terminal: Zsh");
});
