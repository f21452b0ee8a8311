import "./enhancement.css";

export { AiEnhancementCard } from "./AiEnhancementCard";
export { AiSettingsSection } from "./AiSettingsSection";
export {
  AI_MODELS,
  AiSettingsModel,
  type AiSettingsState,
  CREDENTIAL_COMMANDS,
  isConfigured,
  isValidated,
  keyStatusOf,
  type KeyStatus,
  isKeyFormatValid,
} from "./aiSettings";
export { EnhancementPipeline, type EnhancementResult, type PipelineState } from "./pipeline";
export { buildPromptText, cleanAnswer, languageFor, type EnhancementContext } from "./prompts";
