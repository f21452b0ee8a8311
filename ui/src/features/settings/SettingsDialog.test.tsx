// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

import type { BackendBridge, SystemSettings } from "../../bridge";
import { UsageCounters } from "../usage";
import { AiSettingsSectionSlot, SettingsDialog } from "./SettingsDialog";

afterEach(cleanup);

function store() {
  const values = new Map<string, unknown>();
  return {
    values,
    get: async <T,>(key: string) => values.get(key) as T | undefined,
    set: async (key: string, value: unknown) => void values.set(key, value),
    save: async () => {},
  };
}

/** A backend holding the four settings; `fail` names a command that rejects. */
function backend(initial: SystemSettings, fail?: string) {
  let settings = { ...initial };
  const calls: [string, unknown][] = [];
  const bridge = {
    invoke: async (cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args]);
      if (cmd === fail) throw "Could not change Launch on Startup: read-only file system";
      if (cmd === "set_input_settings") settings = { ...settings, ...args };
      if (cmd === "set_launch_on_startup") settings.launchOnStartup = args!.enabled as boolean;
      if (cmd === "set_start_minimized") settings.startMinimized = args!.enabled as boolean;
      return { ...settings };
    },
  } as unknown as BackendBridge;
  return { bridge, calls, current: () => settings };
}

const STORED: SystemSettings = {
  stickDeadzone: 22,
  triggerThreshold: 40,
  launchOnStartup: true,
  startMinimized: false,
};

function open(bridge: BackendBridge, onClose = vi.fn(), usage?: UsageCounters) {
  render(
    <SettingsDialog
      onClose={onClose}
      usage={usage ?? new UsageCounters(store(), null)}
      bridge={bridge}
      adapters={<section>Tool adapters</section>}
      dictationSection={<h3>Dictation</h3>}
      aiSection={<AiSettingsSectionSlot />}
    />,
  );
  return onClose;
}

it("shows the backend's values, and Cancel sends none of the edits", async () => {
  const fake = backend(STORED);
  const onClose = open(fake.bridge);
  await screen.findByText("22%");
  expect(screen.getByLabelText("Trigger Threshold")).toHaveProperty("value", "40");
  expect(screen.getByLabelText("Launch on Startup")).toHaveProperty("checked", true);
  fireEvent.change(screen.getByLabelText("Stick Deadzone"), { target: { value: "32" } });
  fireEvent.click(screen.getByLabelText("Start Minimized"));
  fireEvent.click(screen.getByText("Cancel"));
  expect(onClose).toHaveBeenCalledTimes(1);
  expect(fake.calls.map(([cmd]) => cmd)).toEqual(["get_system_settings"]);
});

it("Save Changes sends only what changed, then closes", async () => {
  const fake = backend(STORED);
  const onClose = open(fake.bridge);
  await screen.findByText("22%");
  fireEvent.change(screen.getByLabelText("Trigger Threshold"), { target: { value: "65" } });
  fireEvent.click(screen.getByLabelText("Start Minimized"));
  fireEvent.click(screen.getByText("Save Changes"));
  await vi.waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
  expect(fake.calls.slice(1)).toEqual([
    ["set_input_settings", { stickDeadzone: 22, triggerThreshold: 65 }],
    ["set_start_minimized", { enabled: true }],
  ]);
});

it("a failed save keeps the dialog open with the backend's text", async () => {
  const fake = backend(STORED, "set_launch_on_startup");
  const onClose = open(fake.bridge);
  await screen.findByText("22%");
  fireEvent.click(screen.getByLabelText("Launch on Startup"));
  fireEvent.click(screen.getByText("Save Changes"));
  const error = await screen.findByTestId("settings-save-error");
  expect(error.textContent).toBe("Could not change Launch on Startup: read-only file system");
  expect(onClose).not.toHaveBeenCalled();
});

it("lists its sections in order; the statistics switch acts at once", async () => {
  const backing = store();
  const usage = new UsageCounters(backing, null);
  await usage.load();
  const onClose = open(backend(STORED).bridge, vi.fn(), usage);
  const headings = screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent);
  expect(headings).toEqual([
    "Input Settings",
    "System",
    "Dictation",
    "AI Dictation Enhancement",
    "Privacy",
  ]);
  expect(screen.getByRole("dialog").textContent?.indexOf("Tool adapters")).toBeLessThan(
    screen.getByRole("dialog").textContent!.indexOf("Input Settings"),
  );
  fireEvent.click(screen.getByTestId("telemetry-switch"));
  await vi.waitFor(() => expect(backing.values.get("telemetryEnabled")).toBe(false));
  fireEvent.keyDown(window, { key: "Escape" });
  fireEvent.mouseDown(screen.getByTestId("settings-backdrop"));
  expect(onClose).toHaveBeenCalledTimes(2);
});
