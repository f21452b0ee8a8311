// The setup wizard's steps, how its buttons move between them, and the words that depend on the
// platform: the system's name, what the user's machine is called and the troubleshooting tips.

import type { PlatformName } from "../../bridge";
import { SUPPORT_CONFIG } from "../../lib/config";

export const STEPS = ["welcome", "platform", "connection", "troubleshooting", "buying"] as const;
export type WizardStep = (typeof STEPS)[number];

export type ConnectionMethod = "bluetooth" | "usb" | "dongle";

export type WizardMove =
  | "have-controller"
  | "need-controller"
  | "back"
  | "continue"
  | "still-not-working"
  | "get-controller";

const MOVES: Record<WizardStep, Partial<Record<WizardMove, WizardStep>>> = {
  welcome: { "have-controller": "platform", "need-controller": "buying" },
  platform: { back: "welcome", continue: "connection" },
  connection: { back: "platform", "still-not-working": "troubleshooting" },
  troubleshooting: { back: "connection", "get-controller": "buying" },
  buying: { back: "welcome" },
};

/** The step a button leads to; a button a step does not have leaves it where it is. */
export function nextStep(step: WizardStep, move: WizardMove): WizardStep {
  return MOVES[step][move] ?? step;
}

/** Position of a step: 0 to 4, the buying guide last. */
export function stepPosition(step: WizardStep): number {
  return STEPS.indexOf(step);
}

/** The four progress segments (welcome to troubleshooting): segment n is filled from step n on. */
export function filledSegments(step: WizardStep): boolean[] {
  return [0, 1, 2, 3].map((segment) => stepPosition(step) >= segment);
}

export function platformLabel(platform: PlatformName): string {
  switch (platform) {
    case "macos":
      return "macOS";
    case "windows":
      return "Windows";
    case "linux":
      return "Linux";
    default:
      return "Unknown system";
  }
}

export function machineNoun(platform: PlatformName): string {
  if (platform === "macos") return "Mac";
  if (platform === "windows") return "PC";
  return "computer";
}

export interface Tip {
  title: string;
  text: string;
}

export function troubleshootingTips(platform: PlatformName, method: ConnectionMethod): Tip[] {
  const tips: Tip[] = [
    {
      title: "Restart the controller",
      text: "Turn off the controller completely, wait 5 seconds, then turn it back on.",
    },
    {
      title: "Forget and re-pair",
      text:
        method === "bluetooth"
          ? "Remove the controller from your Bluetooth devices and pair it again."
          : "Disconnect and reconnect the USB cable/dongle.",
    },
    {
      title: "Check battery level",
      text: "Low battery can cause connection issues. Try charging or replacing batteries.",
    },
    {
      title: "Close other apps",
      text: "Some apps (games, Steam) may monopolize the controller. Close them and try again.",
    },
    {
      title: "Restart Thumbdeck",
      text: "Close and reopen Thumbdeck after making changes to permissions or connections.",
    },
  ];
  if (platform === "macos") {
    tips.push({
      title: "Reset Bluetooth module",
      text: "Hold Shift + Option, click Bluetooth menu, select 'Reset the Bluetooth module'.",
    });
  } else if (platform === "linux") {
    tips.push({
      title: "Check how keys are sent",
      text: "If the controller is seen but nothing is typed, the Linux setup step shows the input path in use and, when it does not work, what to do about it.",
    });
  }
  return tips;
}

export interface ControllerOffer {
  name: string;
  badge?: string;
  features: string[];
  price: string;
  anchor: string;
}

export const CONTROLLER_OFFERS: readonly ControllerOffer[] = [
  {
    name: "8BitDo Ultimate",
    badge: "Best Value",
    features: ["Hall Effect sticks", "2.4GHz + Bluetooth", "Custom profiles"],
    price: "$69.99",
    anchor: "#8bitdo-ultimate",
  },
  {
    name: "DualSense Edge",
    features: ["Hall Effect triggers", "Best haptics", "Modular"],
    price: "$199.99",
    anchor: "#dualsense-edge",
  },
  {
    name: "Xbox Elite 2",
    features: ["Adjustable tension", "Back paddles", "40hr battery"],
    price: "$179.99",
    anchor: "#xbox-elite",
  },
  {
    name: "8BitDo Pro 2",
    features: ["Budget friendly", "Multi-platform", "Good build"],
    price: "$49.99",
    anchor: "#8bitdo-pro2",
  },
];

const SUPPORT_BASE = SUPPORT_CONFIG.supportBaseUrl.replace(/\/+$/, "");
export const BUYING_GUIDE_URL = `${SUPPORT_BASE}/controllers`;
export const ISSUE_TRACKER_URL = `${SUPPORT_BASE}/issues`;

export const DEEP_LINKS = Object.freeze({
  accessibility: "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
  screenRecording: "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture",
  bluetooth: "x-apple.systempreferences:com.apple.BluetoothSettings",
});
