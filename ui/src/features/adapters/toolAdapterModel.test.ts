import { describe, expect, it, vi } from "vitest";

import { type BackendBridge, CommandError } from "../../bridge";
import type { Logger } from "../../lib/logger";
import {
  type AdapterStatus,
  ToolAdapterModel,
  capabilityLabel,
  cardButtons,
} from "./toolAdapterModel";

const status = (patch: Partial<AdapterStatus> = {}): AdapterStatus => ({
  profile: "claude",
  mode: "native",
  supported: true,
  detected: true,
  version: "2.1.18 (Claude Code)",
  executablePath: "claude",
  capabilityState: "optimized",
  capabilities: ["native-mapping", "optimized-bindings"],
  installed: false,
  repairable: false,
  configPath: "/home/u/.claude/keybindings.json",
  backupPath: null,
  preview: ["Chat: alt+shift+n → chat:newline"],
  conflicts: [],
  message: "Native mode is active. Review the exact bindings before installing.",
  ...patch,
});

const quietLog: Logger = { log: () => {}, warn: () => {}, error: () => {} };

describe("cardButtons", () => {
  it.each([
    ["supported, native", {}, { restore: false, repair: false, install: true }],
    [
      "supported, optimized",
      { mode: "optimized", installed: true },
      { restore: true, repair: false, install: false },
    ],
    [
      "supported, conflicts",
      { conflicts: ["f13 is already bound"] },
      { restore: false, repair: false, install: false },
    ],
    [
      "neither supported nor installed",
      { supported: false },
      { restore: false, repair: false, install: false },
    ],
    [
      "installed, not supported",
      { supported: false, installed: true },
      { restore: true, repair: false, install: false },
    ],
    [
      "installed and edited",
      { installed: true, repairable: true },
      { restore: true, repair: true, install: true },
    ],
  ] as const)("%s", (_name, patch, expected) => {
    expect(cardButtons(status(patch as Partial<AdapterStatus>), null)).toEqual({
      ...expected,
      disabled: false,
    });
  });

  it("holds only the pending profile's buttons", () => {
    expect(cardButtons(status(), "claude").disabled).toBe(true);
    expect(cardButtons(status(), "codex").disabled).toBe(false);
  });
});

it("shows capability tags with every hyphen as a space", () => {
  expect(capabilityLabel("version-sensitive-actions-unavailable")).toBe(
    "version sensitive actions unavailable",
  );
});

/** A bridge whose commands answer from the given table (a function may reject). */
function bridgeOf(answers: Record<string, () => Promise<unknown>>) {
  const invoke = vi.fn((cmd: string) => answers[cmd]?.() ?? Promise.reject(`no ${cmd}`));
  return { bridge: { invoke } as unknown as BackendBridge, invoke };
}

describe("ToolAdapterModel", () => {
  it("reads again after a successful operation and counts it", async () => {
    let reads = 0;
    const { bridge, invoke } = bridgeOf({
      get_tool_adapter_statuses: async () => [status({ mode: reads++ ? "optimized" : "native" })],
      install_tool_adapter: async () => status(),
    });
    const counted: string[] = [];
    const model = new ToolAdapterModel(bridge, (event) => counted.push(event), quietLog);
    await model.refresh();
    expect(model.getSnapshot()).toMatchObject({ isLoading: false, error: null });
    await model.install("claude");
    expect(invoke).toHaveBeenCalledWith("install_tool_adapter", { profileId: "claude" });
    expect(model.getSnapshot().statuses[0]?.mode).toBe("optimized");
    expect(model.getSnapshot().pendingProfile).toBeNull();
    expect(counted).toEqual(["adapter_install_success"]);
  });

  // The conflict is told by the failure's code, not by its words.
  it.each([
    ["install", "Binding conflicts prevent installation: f13", "conflict", "adapter_conflict"],
    ["repair", "Binding conflicts prevent repair: f13", "conflict", "adapter_conflict"],
    ["restore", "The conflict check could not run", undefined, "adapter_restore_failure"],
    ["install", "codex CLI was not detected", "not_installed", "adapter_install_failure"],
    ["restore", "The adapter backup is missing.", undefined, "adapter_restore_failure"],
    ["install", "Unknown profile id: vim", undefined, "adapter_install_failure"],
  ] as const)(
    "a failed %s (%s, code %s) keeps the cards and counts %s",
    async (op, text, code, event) => {
      const { bridge, invoke } = bridgeOf({
        get_tool_adapter_statuses: async () => [status()],
        [`${op}_tool_adapter`]: () => Promise.reject(code ? new CommandError(text, code) : text),
      });
      const counted: string[] = [];
      const model = new ToolAdapterModel(bridge, (e) => counted.push(e), quietLog);
      await model.refresh();
      const before = model.getSnapshot().statuses;
      await model[op]("claude");
      expect(model.getSnapshot()).toMatchObject({ error: text, pendingProfile: null });
      expect(model.getSnapshot().statuses).toBe(before);
      expect(invoke).toHaveBeenCalledTimes(2);
      expect(counted).toEqual([event]);
    },
  );

  it("has the tools probed again only on the user's refresh", async () => {
    const { bridge, invoke } = bridgeOf({
      get_tool_adapter_statuses: async () => [status()],
      install_tool_adapter: async () => status(),
    });
    const model = new ToolAdapterModel(bridge, () => {}, quietLog);
    await model.refresh();
    await model.install("claude");
    await model.refresh(true);
    const reads = invoke.mock.calls.filter(([cmd]) => cmd === "get_tool_adapter_statuses");
    expect(reads).toEqual([
      ["get_tool_adapter_statuses"],
      ["get_tool_adapter_statuses"],
      ["get_tool_adapter_statuses", { refresh: true }],
    ]);
  });

  it("a failed first read leaves the list empty with the error", async () => {
    const { bridge } = bridgeOf({
      get_tool_adapter_statuses: () => Promise.reject("Could not locate the user home directory"),
    });
    const model = new ToolAdapterModel(bridge, () => {}, quietLog);
    await model.refresh();
    expect(model.getSnapshot()).toEqual({
      statuses: [],
      isLoading: false,
      pendingProfile: null,
      error: "Could not locate the user home directory",
    });
  });

  it("drops a read that answers after the page is gone", async () => {
    let answer: (value: unknown) => void = () => {};
    const { bridge } = bridgeOf({
      get_tool_adapter_statuses: () => new Promise((resolve) => (answer = resolve)),
    });
    const model = new ToolAdapterModel(bridge, () => {}, quietLog);
    const reading = model.refresh();
    model.dispose();
    answer([status()]);
    await reading;
    expect(model.getSnapshot().statuses).toEqual([]);
  });
});
