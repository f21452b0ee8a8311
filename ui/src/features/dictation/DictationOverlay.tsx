// The banner over the controller view while a capture is active or locked.

import type { CSSProperties } from "react";

import { MicIcon } from "../../components/icons";
import { type SpeechCaptureState, transcriptOf } from "./speechCapture";
import { dictationLine } from "./wording";

export interface DictationOverlayProps {
  speech: SpeechCaptureState;
  active: boolean;
  locked: boolean;
  /** The accent's six-digit hex value. */
  accent: string;
  /** The text colour that contrasts best with the accent. */
  textColor: string;
}

const SPEAKING_BARS = [22, 18, 26, 16, 24];

/** The overlay shows only while a capture is active or locked: the card's state, its words. */
export function overlayLine(speech: SpeechCaptureState, locked: boolean): string {
  return dictationLine(speech, true, locked, "overlay");
}

export function DictationOverlay({
  speech,
  active,
  locked,
  accent,
  textColor,
}: DictationOverlayProps) {
  if (!active && !locked) return null;
  const style: CSSProperties = { background: `${accent}f2`, color: textColor };
  return (
    <div className="dictation-overlay" style={style} role="status" data-testid="dictation-overlay">
      <div className="dictation-overlay-line">
        <span className="dictation-mic">
          <MicIcon size={18} className={speech.isSpeaking ? "green" : undefined} />
          {speech.isListening ? <span className="ping-dot" aria-hidden="true" /> : null}
        </span>
        <span data-testid="dictation-overlay-text">{overlayLine(speech, locked)}</span>
        {speech.isListening ? (
          <span className="level-bars" aria-hidden="true">
            {SPEAKING_BARS.map((height, index) => (
              <span
                key={index}
                className={speech.isSpeaking ? "level-bar speaking" : "level-bar"}
                style={{
                  height: speech.isSpeaking ? height : 4,
                  animationDelay: `${index * 100}ms`,
                }}
              />
            ))}
          </span>
        ) : null}
      </div>
      {transcriptOf(speech) !== "" ? (
        <div className="dictation-overlay-transcript">
          <span>{speech.finalTranscript}</span>
          <span className="interim">{speech.interimTranscript}</span>
        </div>
      ) : null}
    </div>
  );
}
