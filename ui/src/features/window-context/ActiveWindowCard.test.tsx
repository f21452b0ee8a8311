// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

import { INITIAL_WINDOW_CONTEXT } from "../../bridge";
import { ActiveWindowCard } from "./ActiveWindowCard";

afterEach(cleanup);

it("says why the window is unknown when the desktop keeps it private, and nothing otherwise", () => {
  const bridge = { openExternal: vi.fn(() => Promise.resolve()) } as never;
  const reason = "This desktop does not tell other applications which window is focused";
  const { rerender } = render(
    <ActiveWindowCard
      context={{ ...INITIAL_WINDOW_CONTEXT, reason }}
      platform="linux"
      bridge={bridge}
    />,
  );
  expect(screen.getByTestId("window-reason").textContent).toBe(reason);
  screen.getByText("Unknown");

  rerender(
    <ActiveWindowCard
      context={{
        ...INITIAL_WINDOW_CONTEXT,
        app_name: "foot",
        app_id: "foot",
        window_title: "bash",
      }}
      platform="linux"
      bridge={bridge}
    />,
  );
  expect(screen.queryByTestId("window-reason")).toBeNull();
});
