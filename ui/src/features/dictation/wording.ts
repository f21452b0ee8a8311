// What the dictation views say, shared by the sidebar card and the overlay so they never
// disagree, and worded for the platform: Linux has no "System Settings > Privacy & Security".

import type { PlatformName } from "../../bridge";
import { DENIED_MESSAGE, type SpeechCaptureState, UNAVAILABLE_MESSAGE } from "./speechCapture";

export const STARTING_LINE = "Starting microphone...";

export const LINUX_DENIED_MESSAGE =
  "The microphone could not be used. Check that it is connected, not muted and chosen as the input device in the sound settings, and that PulseAudio or PipeWire is running.";
export const LINUX_UNAVAILABLE_MESSAGE =
  "Voice dictation is unavailable. Check that a microphone is connected and chosen as the input device in the sound settings, and that PulseAudio or PipeWire is running; then restart Thumbdeck.";
export const MICROPHONE_FAILED_MESSAGE =
  "The microphone could not be opened, so dictation stopped. Check that a microphone is connected and chosen as the input device in the sound settings, and that PulseAudio or PipeWire is running; then hold R2 again.";
export const MICROPHONE_FAILED_MESSAGE_MACOS =
  "The microphone could not be opened, so dictation stopped. Check the input device in System Settings > Sound, then hold R2 again.";

/** The capture's state in one line: the card's and the overlay's wording of the same state. */
export function dictationLine(
  speech: SpeechCaptureState,
  active: boolean,
  locked: boolean,
  form: "card" | "overlay",
): string {
  if (locked) {
    if (speech.isSpeaking && form === "overlay") return "Dictation locked, hearing you...";
    return form === "card"
      ? "Dictation locked. Double-tap R2 to stop"
      : "Dictation locked, double-tap R2 to stop";
  }
  if (active && speech.isSpeaking) return "Hearing you...";
  if (active && speech.isListening) return "Listening...";
  if (active) return STARTING_LINE;
  return "Hold R2 to speak";
}

/** Messages that name macOS settings, in the platform's own words. */
export function platformMessage(text: string, platform: PlatformName): string {
  if (platform !== "linux") return text;
  if (text === DENIED_MESSAGE) return LINUX_DENIED_MESSAGE;
  if (text === UNAVAILABLE_MESSAGE) return LINUX_UNAVAILABLE_MESSAGE;
  return text;
}

const AUDIO_FAILURE = /audio|pulse|pipewire|microphone|capture|connection refused|sidecar/i;

/**
 * A capture error as the user reads it: a failing audio path becomes what to check; other
 * texts stay as the helper wrote them.
 */
export function explainDictationError(error: string, platform: PlatformName): string {
  if (error === DENIED_MESSAGE || error === UNAVAILABLE_MESSAGE) {
    return platformMessage(error, platform);
  }
  if (!AUDIO_FAILURE.test(error)) return error;
  return platform === "macos" ? MICROPHONE_FAILED_MESSAGE_MACOS : MICROPHONE_FAILED_MESSAGE;
}
