// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

import { ControllerSetupWizard } from "./ControllerSetupWizard";
import { DEEP_LINKS } from "./wizardSteps";

afterEach(cleanup);

it("on macOS: permission boxes, a failing deep link opened in a new window, six tips", async () => {
  const bridge = { openExternal: vi.fn(() => Promise.reject("no handler")) };
  const opened = vi.spyOn(window, "open").mockImplementation(() => null);
  vi.spyOn(console, "error").mockImplementation(() => {});
  render(
    <ControllerSetupWizard bridge={bridge} platform="macos" onSkip={() => {}} onCheck={() => {}} />,
  );
  screen.getByText("macOS detected");
  fireEvent.click(screen.getByText("I have a controller"));
  screen.getByText("macOS Setup");

  const accessibility = screen.getByText("Accessibility Permission").closest(".guide-box")!;
  expect(accessibility.className).toContain("warn");
  fireEvent.click(screen.getAllByText("I've done this")[0]!);
  expect(accessibility.className).toContain("done");

  fireEvent.click(screen.getByText("Open System Settings"));
  expect(bridge.openExternal).toHaveBeenCalledWith(DEEP_LINKS.accessibility);
  await vi.waitFor(() =>
    expect(opened).toHaveBeenCalledWith(DEEP_LINKS.accessibility, "_blank", "noopener,noreferrer"),
  );

  fireEvent.click(screen.getByText("Continue"));
  fireEvent.click(screen.getByText("Still not working"));
  expect(screen.getByTestId("troubleshooting-tips").querySelectorAll("li")).toHaveLength(6);
  screen.getByText("Remove the controller from your Bluetooth devices and pair it again.");
});

it("shows only a spinner while the platform is unknown, and the generic page when unrecognised", () => {
  const bridge = { openExternal: vi.fn(() => Promise.resolve()) };
  const onCheck = vi.fn();
  const view = render(
    <ControllerSetupWizard bridge={bridge} platform={null} onSkip={() => {}} onCheck={onCheck} />,
  );
  expect(screen.queryByText("Controller Setup")).toBeNull();
  view.rerender(
    <ControllerSetupWizard
      bridge={bridge}
      platform="unknown"
      onSkip={() => {}}
      onCheck={onCheck}
    />,
  );
  fireEvent.click(screen.getByText("I have a controller"));
  screen.getByText("Platform Setup");
  fireEvent.click(screen.getByText("Check connection"));
  expect(onCheck).toHaveBeenCalledTimes(1);
});

it("on Linux: the input path in use, or why none works, and why the focused window is unknown", async () => {
  const answers = [
    {
      path: "wayland-virtual-keyboard",
      label: "Wayland virtual keyboard",
      error: null,
      windowContext: null,
    },
    {
      path: "uinput",
      label: "uinput",
      error: "cannot open /dev/uinput: Permission denied. Install the Thumbdeck package",
      windowContext: "This desktop does not tell other applications which window is focused",
    },
  ];
  for (const answer of answers) {
    const bridge = {
      openExternal: vi.fn(() => Promise.resolve()),
      invoke: vi.fn(() => Promise.resolve(answer)) as never,
    };
    render(
      <ControllerSetupWizard
        bridge={bridge}
        platform="linux"
        onSkip={() => {}}
        onCheck={() => {}}
      />,
    );
    fireEvent.click(screen.getByText("I have a controller"));
    await screen.findByText(`Keys go through: ${answer.label}`);
    const box = screen.getByTestId("input-path");
    expect(box.className.includes("warn")).toBe(answer.error !== null);
    if (answer.error) screen.getByText(answer.error);
    if (answer.windowContext) screen.getByText(answer.windowContext);
    else expect(screen.queryByTestId("window-context-note")).toBeNull();
    cleanup();
  }
});

it("on Linux: the input path choice shows the stored one, stores a new one for the next start", async () => {
  const stored = { inputPath: "automatic" as string };
  const invoke = vi.fn((command: string, args?: { path?: string }) => {
    if (command === "get_system_settings") return Promise.resolve({ ...stored });
    if (command === "set_input_path") {
      if (args?.path === "x11") return Promise.reject("Could not save the input path: disk full");
      stored.inputPath = args!.path!;
      return Promise.resolve({ ...stored });
    }
    return Promise.resolve({ path: "uinput", label: "uinput", error: null, windowContext: null });
  });
  render(
    <ControllerSetupWizard
      bridge={{ openExternal: vi.fn(() => Promise.resolve()), invoke: invoke as never }}
      platform="linux"
      onSkip={() => {}}
      onCheck={() => {}}
    />,
  );
  fireEvent.click(screen.getByText("I have a controller"));
  const select = screen.getByLabelText<HTMLSelectElement>("Input path");
  await vi.waitFor(() => expect(select.disabled).toBe(false));
  expect(select.value).toBe("automatic");
  expect(Array.from(select.options, (o) => o.textContent)).toEqual([
    "Automatic",
    "X11",
    "Wayland virtual keyboard",
    "uinput",
  ]);
  screen.getByText("Applies at the next start of Thumbdeck.");

  fireEvent.change(select, { target: { value: "uinput" } });
  await vi.waitFor(() => expect(select.value).toBe("uinput"));
  expect(stored.inputPath).toBe("uinput");

  fireEvent.change(select, { target: { value: "x11" } });
  await screen.findByText("Could not save the input path: disk full");
  expect(stored.inputPath).toBe("uinput");
});
