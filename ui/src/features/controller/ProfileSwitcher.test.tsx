// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { ProfileId } from "../../bridge";
import { ProfileSwitcher } from "./ProfileSwitcher";

/**
 * The switcher with its selection kept in state. With `onAutomatic` it also offers Automatic,
 * on at first and off once a profile is pinned.
 */
function Harness({
  requests = 0,
  onSelect,
  onAutomatic,
}: {
  requests?: number;
  onSelect?: (p: ProfileId) => void;
  onAutomatic?: () => void;
}) {
  const [selected, setSelected] = useState<ProfileId>("claude");
  const [automatic, setAutomatic] = useState(onAutomatic !== undefined);
  return (
    <ProfileSwitcher
      selected={selected}
      onSelect={(profile) => {
        setSelected(profile);
        setAutomatic(false);
        onSelect?.(profile);
      }}
      openRequests={requests}
      automatic={automatic}
      onAutomatic={
        onAutomatic &&
        (() => {
          onAutomatic();
          setAutomatic(true);
        })
      }
    />
  );
}

const pill = () => screen.getByRole("button", { name: /^Switch tool profile, current: / });
const menu = () => screen.queryByRole("menu", { name: "Tool profiles" });
const items = () => screen.getAllByRole("menuitem");
const focusedLabel = () => document.activeElement?.getAttribute("data-profile");
const key = (name: string) => fireEvent.keyDown(document.activeElement!, { key: name });

/** Runs pending animation frames. */
const nextFrame = () =>
  act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

/** Places the pill with its bottom-right corner at (right, bottom) in a 1000 px wide window. */
function placePill(bottom: number, right: number) {
  const rect = vi.spyOn(pill(), "getBoundingClientRect");
  rect.mockReturnValue({ bottom, right } as DOMRect);
  window.innerWidth = 1000;
  return rect;
}

afterEach(cleanup);

describe("ProfileSwitcher", () => {
  it("opens below the pill, right-aligned, focusing the first item", () => {
    render(<Harness />);
    placePill(50, 900);
    fireEvent.click(pill());
    expect(menu()).not.toBeNull();
    expect(menu()!.style.top).toBe("58px");
    expect(menu()!.style.right).toBe("100px");
    expect(items().map((item) => item.textContent)).toEqual([
      "Claude CodeAnthropic's AI assistant",
      "Gemini CLIGoogle's multimodal AI",
      "CodexOpenAI's code model",
      "TerminalCommand-line interface",
    ]);
    expect(focusedLabel()).toBe("claude");
    expect(pill().getAttribute("aria-expanded")).toBe("true");
  });

  it("keeps the menu at least 8 px from the window's right edge", () => {
    render(<Harness />);
    placePill(50, 998);
    fireEvent.click(pill());
    expect(menu()!.style.right).toBe("8px");
  });

  it.each<[string, string[], string]>([
    ["Down moves to the next item", ["ArrowDown"], "gemini"],
    ["Down wraps from the last item", ["End", "ArrowDown"], "claude"],
    ["Up wraps from the first item", ["ArrowUp"], "terminal"],
    ["Up moves to the previous item", ["End", "ArrowUp"], "codex"],
    ["Home goes to the first item", ["ArrowDown", "ArrowDown", "Home"], "claude"],
    ["End goes to the last item", ["End"], "terminal"],
    ["other keys do nothing", ["a", "Tab"], "claude"],
  ])("%s", (_name, keys, expected) => {
    render(<Harness />);
    fireEvent.click(pill());
    for (const name of keys) key(name);
    expect(focusedLabel()).toBe(expected);
  });

  it("closes on Escape and returns focus to the pill", () => {
    render(<Harness />);
    fireEvent.click(pill());
    key("Escape");
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(pill());
  });

  it("selects a chosen profile, closes and returns focus", () => {
    const onSelect = vi.fn();
    render(<Harness onSelect={onSelect} />);
    fireEvent.click(pill());
    fireEvent.click(items()[2]!);
    expect(onSelect).toHaveBeenCalledWith("codex");
    expect(menu()).toBeNull();
    expect(document.activeElement).toBe(pill());
    expect(pill().getAttribute("aria-label")).toBe("Switch tool profile, current: Codex");
  });

  it("closes on a click outside the menu but not inside it", () => {
    render(<Harness />);
    fireEvent.click(pill());
    fireEvent.mouseDown(menu()!);
    expect(menu()).not.toBeNull();
    fireEvent.mouseDown(screen.getByTestId("profile-menu-layer"));
    expect(menu()).toBeNull();
  });

  it("opens on a changed request counter and stays open on another, re-measured", async () => {
    const { rerender } = render(<Harness requests={0} />);
    await nextFrame();
    expect(menu()).toBeNull();
    const rect = placePill(50, 900);
    rerender(<Harness requests={2} />);
    await nextFrame();
    expect(menu()!.style.top).toBe("58px");
    rect.mockReturnValue({ bottom: 60, right: 900 } as DOMRect);
    rerender(<Harness requests={3} />);
    await nextFrame();
    expect(menu()!.style.top).toBe("68px");
  });

  it("offers Automatic first; the pill names the detected profile until one is pinned", () => {
    const onAutomatic = vi.fn();
    render(<Harness onAutomatic={onAutomatic} />);
    expect(pill().textContent).toBe("Auto · Claude Code");
    expect(pill().getAttribute("aria-label")).toBe(
      "Switch tool profile, current: Auto · Claude Code",
    );
    fireEvent.click(pill());
    expect(items().map((item) => item.getAttribute("data-profile"))).toEqual([
      "automatic",
      "claude",
      "gemini",
      "codex",
      "terminal",
    ]);
    expect(focusedLabel()).toBe("automatic");
    expect(items()[0]!.className).toContain("selected");
    expect(items()[1]!.className).not.toContain("selected");
    key("End");
    expect(focusedLabel()).toBe("terminal");
    fireEvent.click(items()[4]!);
    expect(pill().textContent).toBe("Terminal");
    fireEvent.click(pill());
    expect(items()[0]!.className).not.toContain("selected");
    fireEvent.click(items()[0]!);
    expect(onAutomatic).toHaveBeenCalledTimes(1);
    expect(pill().textContent).toBe("Auto · Terminal");
  });
});
