import { describe, expect, it } from "vitest";

import { overlayLine } from "./DictationOverlay";
import { voiceStatus } from "./VoiceInputCard";
import { grantLockHint } from "./lockHint";
import { DENIED_MESSAGE } from "./speechCapture";
import { LINUX_DENIED_MESSAGE, MICROPHONE_FAILED_MESSAGE, explainDictationError } from "./wording";
import {
  INITIAL_SPEECH_STATE,
  type SpeechCaptureState,
  UNAVAILABLE_MESSAGE,
} from "./speechCapture";

const KEY = "thumbdeck-voice-lock-education";

describe("grantLockHint", () => {
  it.each([
    [null, true, "1"],
    ["abc", true, "1"],
    ["0", true, "1"],
    ["2", true, "3"],
    ["3", false, "3"],
    ["17", false, "17"],
  ])("stored %j: granted %s, stored after %j", (stored, granted, after) => {
    const data = new Map<string, string>(stored === null ? [] : [[KEY, stored]]);
    const storage = {
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => void data.set(k, v),
    };
    expect(grantLockHint(storage)).toBe(granted);
    expect(data.get(KEY)).toBe(after);
  });

  it("grants the hint when page storage fails", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {},
    };
    expect(grantLockHint(broken)).toBe(true);
  });
});

const speech = (over: Partial<SpeechCaptureState>): SpeechCaptureState => ({
  ...INITIAL_SPEECH_STATE,
  isSupported: true,
  permissionStatus: "granted",
  ...over,
});

describe("status lines", () => {
  it.each<[string, SpeechCaptureState, boolean, boolean, boolean, string]>([
    [
      "capability lost",
      speech({ permissionStatus: "unsupported" }),
      true,
      false,
      false,
      UNAVAILABLE_MESSAGE,
    ],
    [
      "denied beats processing",
      speech({ permissionStatus: "denied" }),
      false,
      false,
      true,
      "Microphone access denied",
    ],
    ["processing beats locked", speech({}), true, true, true, "Processing with AI..."],
    [
      "locked",
      speech({ isSpeaking: true }),
      true,
      true,
      false,
      "Dictation locked. Double-tap R2 to stop",
    ],
    ["speaking", speech({ isSpeaking: true }), true, false, false, "Hearing you..."],
    ["recording, listening", speech({ isListening: true }), true, false, false, "Listening..."],
    // Until the helper reports that it listens, card and overlay say the same.
    ["recording, microphone starting", speech({}), true, false, false, "Starting microphone..."],
    ["idle", speech({}), false, false, false, "Hold R2 to speak"],
  ])("card: %s", (_name, state, active, locked, processing, line) => {
    expect(voiceStatus(state, active, locked, processing)).toBe(line);
  });

  it.each<[SpeechCaptureState, boolean, string]>([
    [speech({ isSpeaking: true }), true, "Dictation locked, hearing you..."],
    [speech({ isListening: true }), true, "Dictation locked, double-tap R2 to stop"],
    [speech({ isListening: true, isSpeaking: true }), false, "Hearing you..."],
    [speech({ isListening: true }), false, "Listening..."],
    [speech({}), false, "Starting microphone..."],
  ])("overlay line %#", (state, locked, line) => {
    expect(overlayLine(state, locked)).toBe(line);
  });
});

describe("dictation errors as the user reads them", () => {
  it.each([
    ["audio engine failed: Connection refused", "linux", MICROPHONE_FAILED_MESSAGE],
    [DENIED_MESSAGE, "linux", LINUX_DENIED_MESSAGE],
    [DENIED_MESSAGE, "macos", DENIED_MESSAGE],
    ["Dictation error", "linux", "Dictation error"],
  ] as const)("%s on %s", (raw, platform, shown) => {
    expect(explainDictationError(raw, platform)).toBe(shown);
    if (platform === "linux") expect(shown).not.toMatch(/System Settings|Privacy/);
  });
});
