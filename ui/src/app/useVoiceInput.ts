// Wires dictation for the page: the capture, the R2 gesture flow and the speech models (the
// dictation feature), the AI settings and the enhancement pipeline (the enhancement feature),
// created once per page and torn down with it.

import { useEffect, useState, useSyncExternalStore } from "react";

import { type BackendBridge, type ControllerState, type ProfileId, SettingsStore } from "../bridge";
import {
  DictationFlow,
  type DictationUsageEvent,
  SpeechCapture,
  SpeechModelCatalogue,
  capabilityOf,
} from "../features/dictation";
import { AiSettingsModel, EnhancementPipeline, isConfigured } from "../features/enhancement";
import { logger } from "../lib/logger";

/** Where the hook reads the controller record: the page's controller poll. */
export interface ControllerSource {
  subscribe(listener: () => void): () => void;
  getSnapshot(): ControllerState;
}

/** The page's dictation parts; the profile and usage counter follow the page's. */
export class VoiceInput {
  readonly capture: SpeechCapture;
  readonly pipeline: EnhancementPipeline;
  readonly settings: AiSettingsModel;
  readonly flow: DictationFlow;
  readonly models: SpeechModelCatalogue;
  private profile: ProfileId = "claude";
  private counter: ((event: DictationUsageEvent) => void) | undefined;

  constructor(bridge: BackendBridge) {
    this.capture = new SpeechCapture(bridge);
    this.pipeline = new EnhancementPipeline(bridge);
    this.settings = new AiSettingsModel(bridge, new SettingsStore(bridge));
    this.models = new SpeechModelCatalogue(bridge);
    this.flow = new DictationFlow(this.capture, {
      count: (event) => this.counter?.(event),
      isEnhancementConfigured: () => isConfigured(this.settings.getSnapshot()),
      enhanceAndType: (text) => void this.enhanceAndType(text),
      injectText: (text) => this.pipeline.injectText(text),
    });
  }

  setProfile(profile: ProfileId): void {
    this.profile = profile;
    this.capture.clearTranscript();
    this.pipeline.clear();
  }

  setCounter(counter: ((event: DictationUsageEvent) => void) | undefined): void {
    this.counter = counter;
  }

  private async enhanceAndType(text: string): Promise<void> {
    const key = await this.settings.getActiveApiKey();
    if (!key) return;
    const model = this.settings.getSnapshot().record.model;
    const result = await this.pipeline.processAndInject(text, model, this.profile, key);
    if (result.success) logger.log("✅ AI enhancement complete:", result.processingTime);
    else logger.log("⚠️ AI enhancement failed:", result.error);
  }
}

export interface VoiceInputOptions {
  /**
   * Counts a dictation event ("dictation_used", "dictation_hold", "dictation_lock") in the usage
   * statistics, when they are kept.
   */
  count?: (event: DictationUsageEvent) => void;
}

export function useVoiceInput(
  bridge: BackendBridge,
  profile: ProfileId,
  controller: ControllerSource,
  mappingEnabled: boolean,
  options: VoiceInputOptions = {},
) {
  const [voice] = useState(() => new VoiceInput(bridge));
  const { capture, pipeline, settings, flow, models } = voice;

  useEffect(() => {
    void capture.start();
    void settings.load();
    void models.start();
    return () => {
      flow.dispose();
      capture.dispose();
      models.dispose();
    };
  }, [capture, settings, flow, models]);

  const { count } = options;
  useEffect(() => voice.setCounter(count), [voice, count]);
  // The transcript and the last enhancement belong to one profile.
  useEffect(() => voice.setProfile(profile), [voice, profile]);

  const speech = useSyncExternalStore(capture.subscribe, capture.getSnapshot);
  const gesture = useSyncExternalStore(flow.subscribe, flow.getSnapshot);
  const enhancement = useSyncExternalStore(pipeline.subscribe, pipeline.getSnapshot);
  const ai = useSyncExternalStore(settings.subscribe, settings.getSnapshot);
  const speechModels = useSyncExternalStore(models.subscribe, models.getSnapshot);

  // The trigger reaches the gesture flow as soon as a poll brings it, not after the page has
  // rendered that poll: a release stops recording without waiting for a redraw.
  useEffect(() => {
    const feed = () => {
      const state = controller.getSnapshot();
      const speechReady = capabilityOf(capture.getSnapshot()) === "supported";
      flow.setSupported(speechReady && state.connected && mappingEnabled);
      flow.input((state.axes.right_trigger ?? 0) > 0.5);
    };
    feed();
    // A capture error while recording or locked ends the gesture (and releases the lock):
    // the microphone is not delivering, so nothing would ever be heard.
    let lastError = capture.getSnapshot().error;
    const watchErrors = () => {
      const error = capture.getSnapshot().error;
      const gesture = flow.getSnapshot();
      if (error !== null && error !== lastError && (gesture.active || gesture.locked)) {
        flow.abort();
      }
      lastError = error;
    };
    const unsubscribeController = controller.subscribe(feed);
    const unsubscribeCapture = capture.subscribe(() => {
      watchErrors();
      feed();
    });
    return () => {
      unsubscribeController();
      unsubscribeCapture();
    };
  }, [flow, capture, controller, mappingEnabled]);

  return {
    capture,
    settings,
    models,
    speech,
    gesture,
    enhancement,
    ai,
    configured: isConfigured(ai),
    // The card reads the catalogue once it has been read; a failed read leaves it unknown.
    speechModels: speechModels.status === "ready" ? speechModels : null,
  };
}
