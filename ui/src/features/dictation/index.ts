import "./dictation.css";

export { DictationOverlay } from "./DictationOverlay";
export { VoiceInputCard } from "./VoiceInputCard";
export {
  DictationFlow,
  type DictationUsageEvent,
  type GestureView,
  type UtteranceSink,
} from "./dictationFlow";
export { DictationGestureTracker } from "./gestureTracker";
export { SpeechModelSection } from "./SpeechModelSection";
export { SpeechModelCatalogue, type SpeechModelsSnapshot } from "./speechModels";
export { SpeechCapture, type SpeechCaptureState, capabilityOf } from "./speechCapture";
export {
  dictationLine,
  explainDictationError,
  platformMessage,
  LINUX_DENIED_MESSAGE,
  MICROPHONE_FAILED_MESSAGE,
} from "./wording";
