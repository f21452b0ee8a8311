// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { BackendBridge } from "../../bridge";
import type { SupportConfig } from "../../lib/config";
import { HelpPanel } from "./HelpPanel";

const SUPPORT = "https://support.example.org";
const config: SupportConfig = { supportBaseUrl: SUPPORT, contactUrl: "mailto:help@example.org" };

function setup(options: { config?: SupportConfig; pageOrigin?: string } = {}) {
  const bridge = { openExternal: vi.fn(() => Promise.resolve()) } as unknown as BackendBridge;
  render(
    <HelpPanel
      bridge={bridge}
      config={options.config ?? config}
      pageOrigin={options.pageOrigin ?? "http://127.0.0.1:4000"}
    />,
  );
  const button = screen.getByRole("button", { name: "Help" });
  fireEvent.click(button);
  const dialog = screen.getByTestId("help-dialog");
  const frame = screen.queryByTitle("Support chat") as HTMLIFrameElement | null;
  return { bridge, button, dialog, frame };
}

/** Posts a window message as if from the given origin and source. */
function post(data: unknown, origin: string, source: MessageEventSource | null) {
  act(() => {
    window.dispatchEvent(new MessageEvent("message", { data, origin, source }));
  });
}

afterEach(cleanup);

describe("HelpPanel", () => {
  it("embeds the support page sandboxed, without referrer, and links it and the contact", () => {
    const { dialog, frame } = setup();
    expect(dialog.hidden).toBe(false);
    expect(frame?.getAttribute("src")).toBe(`${SUPPORT}/support/thumbdeck?locale=en`);
    expect(frame?.getAttribute("sandbox")).toBe(
      "allow-scripts allow-same-origin allow-forms allow-popups",
    );
    expect(frame?.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(screen.getByText("Not loading? Open help in a new tab").getAttribute("href")).toBe(
      `${SUPPORT}/support/thumbdeck?locale=en`,
    );
    expect(screen.getByText("Contact support directly").getAttribute("href")).toBe(
      "mailto:help@example.org",
    );
  });

  it.each([
    ["from another origin", "https://evil.example.net", "frame"],
    ["from the page itself", "http://127.0.0.1:4000", "window"],
    ["from the support origin but another window", SUPPORT, "window"],
    ["without a source", SUPPORT, "none"],
  ])("ignores a close message %s", (_name, origin, source) => {
    const { dialog, frame } = setup();
    const from = source === "frame" ? frame!.contentWindow : source === "window" ? window : null;
    post({ type: "support:close" }, origin, from);
    expect(dialog.hidden).toBe(false);
  });

  it.each([
    ["a different type", { type: "support:open" }],
    ["a bare string", "support:close"],
    ["null", null],
  ])("ignores a message from the frame with %s", (_name, data) => {
    const { dialog, frame } = setup();
    post(data, SUPPORT, frame!.contentWindow);
    expect(dialog.hidden).toBe(false);
  });

  it.each([
    [
      "the frame's close message",
      ({ frame }: ReturnType<typeof setup>) =>
        post({ type: "support:close" }, SUPPORT, frame!.contentWindow),
    ],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Close help" }))],
  ])("closes on %s, returns focus to Help and keeps the frame", (_name, close) => {
    const opened = setup();
    close(opened);
    expect(opened.dialog.hidden).toBe(true);
    expect(document.activeElement).toBe(opened.button);
    expect(screen.getByTitle("Support chat")).toBe(opened.frame);
  });

  it.each<[string, SupportConfig, string]>([
    [
      "a plain http support site",
      { supportBaseUrl: "http://support.example.org", contactUrl: "" },
      "http://127.0.0.1:4000",
    ],
    [
      "a support site on the page's own origin",
      { supportBaseUrl: "https://app.example.org", contactUrl: "" },
      "https://app.example.org",
    ],
  ])("embeds nothing for %s", (_name, unsafe, pageOrigin) => {
    const { frame } = setup({ config: unsafe, pageOrigin });
    expect(frame).toBeNull();
  });

  it.each([
    ["https://example.org/contact", true],
    ["mailto:help@example.org", true],
    ["tel:+100", false],
    ["javascript:alert(1)", false],
    ["", false],
  ])("shows the contact link for %j: %s", (contactUrl, shown) => {
    setup({ config: { supportBaseUrl: SUPPORT, contactUrl } });
    expect(screen.queryByText("Contact support directly") !== null).toBe(shown);
  });

  it("opens the links in the browser through the bridge", () => {
    const { bridge } = setup();
    fireEvent.click(screen.getByText("Not loading? Open help in a new tab"));
    expect(bridge.openExternal).toHaveBeenCalledWith(`${SUPPORT}/support/thumbdeck?locale=en`);
  });
});
