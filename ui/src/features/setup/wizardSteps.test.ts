import { describe, expect, it } from "vitest";

import {
  type WizardMove,
  type WizardStep,
  filledSegments,
  machineNoun,
  nextStep,
  troubleshootingTips,
} from "./wizardSteps";

describe("wizard navigation", () => {
  it.each([
    ["welcome", "have-controller", "platform"],
    ["welcome", "need-controller", "buying"],
    ["platform", "back", "welcome"],
    ["platform", "continue", "connection"],
    ["connection", "back", "platform"],
    ["connection", "still-not-working", "troubleshooting"],
    ["troubleshooting", "back", "connection"],
    ["troubleshooting", "get-controller", "buying"],
    ["buying", "back", "welcome"],
    // Buttons a step does not have leave it where it is.
    ["welcome", "back", "welcome"],
    ["buying", "continue", "buying"],
  ] as const)("%s + %s → %s", (from, move, to) => {
    expect(nextStep(from as WizardStep, move as WizardMove)).toBe(to);
  });

  it.each([
    ["welcome", [true, false, false, false]],
    ["platform", [true, true, false, false]],
    ["connection", [true, true, true, false]],
    ["troubleshooting", [true, true, true, true]],
    ["buying", [true, true, true, true]],
  ] as const)("progress at %s", (step, filled) => {
    expect(filledSegments(step)).toEqual(filled);
  });

  it.each([
    ["macos", "Mac"],
    ["windows", "PC"],
    ["linux", "computer"],
    ["unknown", "computer"],
  ] as const)("a %s machine is called %s", (platform, noun) => {
    expect(machineNoun(platform)).toBe(noun);
  });
});

describe("troubleshooting tips", () => {
  const titles = (platform: Parameters<typeof troubleshootingTips>[0]) =>
    troubleshootingTips(platform, "usb").map((tip) => tip.title);
  const common = [
    "Restart the controller",
    "Forget and re-pair",
    "Check battery level",
    "Close other apps",
    "Restart Thumbdeck",
  ];

  it.each([
    ["macos", [...common, "Reset Bluetooth module"]],
    ["linux", [...common, "Check how keys are sent"]],
    ["windows", common],
    ["unknown", common],
  ] as const)("on %s", (platform, expected) => {
    expect(titles(platform)).toEqual(expected);
  });

  it("the re-pair tip follows the chosen connection", () => {
    expect(troubleshootingTips("linux", "bluetooth")[1]?.text).toBe(
      "Remove the controller from your Bluetooth devices and pair it again.",
    );
    expect(troubleshootingTips("linux", "dongle")[1]?.text).toBe(
      "Disconnect and reconnect the USB cable/dongle.",
    );
  });
});
