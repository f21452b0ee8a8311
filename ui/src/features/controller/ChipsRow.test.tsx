// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";

import { ChipsRow } from "./ControllerView";

afterEach(cleanup);

it("the last-action chip names a missing input path shortly, the whole fix in its tooltip", () => {
  const cases = [
    {
      reason:
        "Keyboard input is unavailable: cannot open /dev/uinput: Permission denied. Install the " +
        "Thumbdeck package (its udev rule gives the logged-in user access), or add a udev rule",
      text: "submit unavailable: No input path",
    },
    {
      reason: "Keyboard input is unavailable. Retrying shortly.",
      text: "submit unavailable: No input path",
    },
    { reason: "No safe direct binding", text: "submit unavailable: No safe direct binding" },
  ];
  for (const c of cases) {
    render(
      <ChipsRow
        commandLayer={false}
        adapterMode="native"
        dictationLocked={false}
        lastAction="submit"
        lastActionAvailable={false}
        lastActionReason={c.reason}
      />,
    );
    const chip = screen.getByTestId("chip-last-action");
    expect(chip.textContent).toBe(c.text);
    expect(chip.title).toBe(c.reason);
    cleanup();
  }
});
