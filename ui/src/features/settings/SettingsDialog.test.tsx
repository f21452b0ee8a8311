// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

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

function Harness({
  open,
  onClose,
  usage,
}: {
  open: boolean;
  onClose: () => void;
  usage: UsageCounters;
}) {
  return open ? (
    <SettingsDialog
      onClose={onClose}
      usage={usage}
      adapters={<section>Tool adapters</section>}
      aiSection={<AiSettingsSectionSlot />}
    />
  ) : null;
}

it("starts its own sliders and checkboxes afresh at every opening", async () => {
  const backing = store();
  const usage = new UsageCounters(backing, null);
  await usage.load();
  const onClose = vi.fn();
  const view = render(<Harness open onClose={onClose} usage={usage} />);

  const deadzone = screen.getByLabelText("Stick Deadzone");
  const threshold = screen.getByLabelText("Trigger Threshold");
  expect(deadzone).toHaveProperty("value", "15");
  expect(screen.getByText("15%")).toBeTruthy();
  fireEvent.change(deadzone, { target: { value: "32" } });
  fireEvent.change(threshold, { target: { value: "85" } });
  fireEvent.click(screen.getByLabelText("Launch on Startup"));
  expect(screen.getByText("32%")).toBeTruthy();
  // The statistics switch acts at once and outlives the dialog.
  fireEvent.click(screen.getByTestId("telemetry-switch"));
  await vi.waitFor(() => expect(backing.values.get("telemetryEnabled")).toBe(false));

  fireEvent.keyDown(window, { key: "Escape" });
  expect(onClose).toHaveBeenCalledTimes(1);
  view.rerender(<Harness open={false} onClose={onClose} usage={usage} />);
  view.rerender(<Harness open onClose={onClose} usage={usage} />);

  expect(screen.getByLabelText("Stick Deadzone")).toHaveProperty("value", "15");
  expect(screen.getByLabelText("Trigger Threshold")).toHaveProperty("value", "50");
  expect(screen.getByLabelText("Launch on Startup")).toHaveProperty("checked", false);
  expect(screen.getByLabelText("Start Minimized")).toHaveProperty("checked", false);
  expect(screen.getByTestId("telemetry-switch")).toHaveProperty("checked", false);
});

it("lists its sections in order and closes from either footer button", () => {
  const onClose = vi.fn();
  render(<Harness open onClose={onClose} usage={new UsageCounters(store(), null)} />);
  const headings = screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent);
  expect(headings).toEqual(["Input Settings", "System", "AI Dictation Enhancement", "Privacy"]);
  expect(screen.getByRole("dialog").textContent?.indexOf("Tool adapters")).toBeLessThan(
    screen.getByRole("dialog").textContent!.indexOf("Input Settings"),
  );
  fireEvent.click(screen.getByText("Cancel"));
  fireEvent.click(screen.getByText("Save Changes"));
  fireEvent.mouseDown(screen.getByTestId("settings-backdrop"));
  expect(onClose).toHaveBeenCalledTimes(3);
});
