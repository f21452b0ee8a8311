// The sidebar card for dictation: state, lock hint, errors, transcript and the last enhancement.

import { memo, useState } from "react";

import { MicIcon } from "../../components/icons";
import { AlertIcon, MicOffGlyph, SpinnerIcon } from "../../components/icons";
import { grantLockHint } from "./lockHint";
import type { PlatformName } from "../../bridge";
import { type SpeechCaptureState, capabilityMessageOf, transcriptOf } from "./speechCapture";
import { type SpeechModelsSnapshot, recognizerStatus } from "./speechModels";
import { dictationLine, explainDictationError, platformMessage } from "./wording";

export const LOCK_HINT =
  "Hold R2 for normal dictation. Double-tap R2 to lock recording hands-free, then double-tap again to stop.";

export interface EnhancementView {
  isProcessing: boolean;
  error: string | null;
  lastResult: { success: boolean; enhanced: string; processingTime: number } | null;
}

export interface VoiceInputCardProps {
  speech: SpeechCaptureState;
  active: boolean;
  locked: boolean;
  enhancement: EnhancementView;
  onRequestPermission: () => void;
  platform?: PlatformName;
  /** Mapping is paused: R2 does nothing until it resumes. */
  paused?: boolean;
  /** The speech models' catalogue; null while it is unknown. */
  models?: Pick<SpeechModelsSnapshot, "models" | "choiceSince"> | null;
  /** Opens Settings → Dictation, where a model can be downloaded. */
  onOpenModelSettings?: () => void;
}

export function voiceStatus(
  speech: SpeechCaptureState,
  active: boolean,
  locked: boolean,
  processing: boolean,
  platform: PlatformName = "unknown",
  paused = false,
): string {
  const capability = capabilityMessageOf(speech);
  if (capability) return platformMessage(capability, platform);
  if (!speech.isSupported) return "Speech recognition not supported";
  if (speech.permissionStatus === "denied") return "Microphone access denied";
  if (processing) return "Processing with AI...";
  if (paused) return "Mapping paused: resume mapping to dictate";
  return dictationLine(speech, active, locked, "card");
}

export const VoiceInputCard = memo(function VoiceInputCard({
  speech,
  active,
  locked,
  enhancement,
  onRequestPermission,
  platform = "unknown",
  paused = false,
  models = null,
  onOpenModelSettings,
}: VoiceInputCardProps) {
  const [hintGranted] = useState(() => grantLockHint());
  const unavailable = !speech.isSupported || speech.permissionStatus === "denied";
  const status = voiceStatus(speech, active, locked, enhancement.isProcessing, platform, paused);
  const error = speech.error ? explainDictationError(speech.error, platform) : enhancement.error;
  const errorDetail = speech.error && error !== speech.error ? speech.error : undefined;
  const result = enhancement.lastResult;
  const recognizer = unavailable ? null : recognizerStatus(speech.recognizer, models);
  const showHint = hintGranted && !active && !locked && !unavailable;
  let micClass = speech.isListening ? "accent" : "muted";
  if (speech.isListening && speech.isSpeaking) micClass += " pulsing";
  return (
    <section className="card glass voice-card" aria-label="Voice Input" data-testid="voice-card">
      <div className="card-head">
        {unavailable ? (
          <MicOffGlyph size={18} className="destructive" />
        ) : (
          <MicIcon size={18} className={micClass} />
        )}
        <div className="card-title">Voice Input</div>
        {speech.isListening ? <span className="badge badge-live">LIVE</span> : null}
      </div>
      <div className="voice-status" data-testid="voice-status">
        {status}
      </div>
      {recognizer ? (
        <div className={`voice-recognizer ${recognizer.kind}`} data-testid="voice-recognizer">
          <div className="voice-recognizer-line">{recognizer.line}</div>
          {recognizer.note ? <div className="voice-recognizer-note">{recognizer.note}</div> : null}
          {recognizer.action && onOpenModelSettings ? (
            <button
              type="button"
              className="outline-button full-width"
              onClick={onOpenModelSettings}
            >
              {recognizer.action}
            </button>
          ) : null}
        </div>
      ) : null}
      {showHint ? (
        <div className="voice-hint" data-testid="voice-lock-hint">
          {LOCK_HINT}
        </div>
      ) : null}
      {error ? (
        <div
          className="voice-error destructive"
          role="alert"
          data-testid="voice-error"
          title={errorDetail}
        >
          <AlertIcon size={14} />
          <span>{error}</span>
        </div>
      ) : null}
      {transcriptOf(speech) !== "" ? (
        <div className="voice-transcript" data-testid="voice-transcript">
          <div className="muted">Transcript:</div>
          <span>{speech.finalTranscript}</span>
          <span className="muted italic">{speech.interimTranscript}</span>
        </div>
      ) : null}
      {enhancement.isProcessing ? (
        <div className="voice-processing">
          <SpinnerIcon size={14} />
          <span>Enhancing with AI...</span>
        </div>
      ) : null}
      {result && result.success && !enhancement.isProcessing ? (
        <div className="voice-enhanced" data-testid="voice-enhanced">
          <div>Enhanced:</div>
          <div>
            {result.enhanced.slice(0, 100)}
            {result.enhanced.length > 100 ? "..." : ""}
          </div>
          <div className="muted">{Math.round(result.processingTime)}ms</div>
        </div>
      ) : null}
      {speech.isSupported && speech.permissionStatus === "denied" ? (
        <button type="button" className="outline-button full-width" onClick={onRequestPermission}>
          Request Permission
        </button>
      ) : null}
    </section>
  );
});
