// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

import { INITIAL_WINDOW_CONTEXT, type WindowContext } from "../../bridge";
import { PageContextProvider } from "../../lib/pageContext";
import { ActiveWindowCard } from "./ActiveWindowCard";

afterEach(cleanup);

function cardFor(context: WindowContext) {
  const bridge = { openExternal: vi.fn(() => Promise.resolve()) } as never;
  const controller = {
    subscribe: () => () => undefined,
    getSnapshot: () => null as never,
    pollOnce: () => Promise.resolve(),
  };
  const windowContext = { subscribe: () => () => undefined, getSnapshot: () => context };
  return (
    <PageContextProvider
      bridge={bridge}
      platform={{ name: "linux", known: true }}
      controller={controller}
      windowContext={windowContext}
    >
      <ActiveWindowCard />
    </PageContextProvider>
  );
}

it("says why the window is unknown when the desktop keeps it private, and nothing otherwise", () => {
  const reason = "This desktop does not tell other applications which window is focused";
  const { rerender } = render(cardFor({ ...INITIAL_WINDOW_CONTEXT, reason }));
  expect(screen.getByTestId("window-reason").textContent).toBe(reason);
  screen.getByText("Unknown");

  rerender(
    cardFor({ ...INITIAL_WINDOW_CONTEXT, app_name: "foot", app_id: "foot", window_title: "bash" }),
  );
  expect(screen.queryByTestId("window-reason")).toBeNull();
});
