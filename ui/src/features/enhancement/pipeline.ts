// Turns a finished utterance into typed text: optionally rewritten by the language model for the
// application in front, then typed through the backend. One injection runs at a time; a failed
// enhancement still types what was dictated.

import {
  type BackendBridge,
  type ProfileId,
  type WebClient,
  errorText,
  invokeCommand,
  webRequest,
} from "../../bridge";
import { AI_PROVIDER_CONFIG, type AiProviderConfig } from "../../lib/config";
import { type Logger, logger as defaultLogger } from "../../lib/logger";
import { type Store, createStore } from "../../lib/store";
import { type EnhancementContext, buildPromptText, cleanAnswer, languageFor } from "./prompts";

export const INJECT_DELAY_MS = 100;

export interface EnhancementResult {
  original: string;
  enhanced: string;
  processingTime: number;
  success: boolean;
  error?: string;
}

export interface PipelineState {
  isProcessing: boolean;
  lastResult: EnhancementResult | null;
  error: string | null;
  context: EnhancementContext | null;
}

export const INITIAL_PIPELINE_STATE: PipelineState = Object.freeze({
  isProcessing: false,
  lastResult: null,
  error: null,
  context: null,
});

export interface PipelineDeps {
  web?: WebClient;
  provider?: AiProviderConfig;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
  log?: Logger;
}

/** The provider's error message from a failed answer, else "API error: STATUS". */
export function providerError(status: number, body: string): string {
  try {
    const parsed = JSON.parse(body) as { error?: { message?: unknown } } | null;
    const message = parsed?.error?.message;
    if (typeof message === "string" && message) return message;
  } catch {
    // An unreadable body counts as an empty object.
  }
  return `API error: ${status}`;
}

function answerText(body: string): string {
  try {
    const parsed = JSON.parse(body) as {
      candidates?: Array<{ content?: { parts?: Array<{ text?: unknown }> } }>;
    };
    const text = parsed?.candidates?.[0]?.content?.parts?.[0]?.text;
    return typeof text === "string" ? text.trim() : "";
  } catch {
    return "";
  }
}

export class EnhancementPipeline {
  private readonly store: Store<PipelineState> = createStore(INITIAL_PIPELINE_STATE);
  private injecting = false;
  private readonly web: WebClient;
  private readonly provider: AiProviderConfig;
  private readonly now: () => number;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly log: Logger;

  constructor(
    private readonly bridge: BackendBridge,
    deps: PipelineDeps = {},
  ) {
    this.web = deps.web ?? webRequest;
    this.provider = deps.provider ?? AI_PROVIDER_CONFIG;
    this.now = deps.now ?? (() => performance.now());
    this.sleep = deps.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
    this.log = deps.log ?? defaultLogger;
  }

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  getSnapshot = (): PipelineState => this.store.getSnapshot();

  /** Types `text` in the focused application; false when refused or failed. */
  async injectText(text: string): Promise<boolean> {
    if (this.injecting || text.trim() === "") return false;
    this.injecting = true;
    try {
      await invokeCommand(this.bridge, "type_text", { text });
      return true;
    } catch (error) {
      this.log.error("Failed to inject text:", error);
      const detail = errorText(error ?? "") || "Unknown error";
      this.update({ error: `Failed to inject text: ${detail}` });
      return false;
    } finally {
      this.injecting = false;
    }
  }

  clear(): void {
    this.update({ lastResult: null, error: null, context: null });
  }

  async buildContext(profile: ProfileId): Promise<EnhancementContext> {
    try {
      const window = await invokeCommand(this.bridge, "get_window_context");
      return {
        appName: window.app_name,
        appId: window.app_id,
        windowTitle: window.window_title,
        fileExtension: window.file_extension ?? null,
        language: languageFor(window.file_extension),
        thumbdeckMode: profile,
      };
    } catch (error) {
      this.log.warn("Failed to get window context:", error);
      return {
        appName: "Unknown",
        appId: "unknown",
        windowTitle: "",
        fileExtension: null,
        language: null,
        thumbdeckMode: profile,
      };
    }
  }

  async enhanceOnly(
    text: string,
    model: string,
    profile: ProfileId,
    key: string,
  ): Promise<EnhancementResult> {
    this.update({ isProcessing: true, error: null });
    let result: EnhancementResult;
    try {
      const context = await this.buildContext(profile);
      this.update({ context });
      result = await this.request(text, model, context, key);
    } finally {
      this.update({ isProcessing: false });
    }
    this.update({ lastResult: result, ...(result.success ? {} : { error: result.error ?? null }) });
    return result;
  }

  async processAndInject(
    text: string,
    model: string,
    profile: ProfileId,
    key: string,
  ): Promise<EnhancementResult> {
    const result = await this.enhanceOnly(text, model, profile, key);
    const toType = result.success ? result.enhanced : text;
    if (toType.trim() === "") return result;
    await this.sleep(INJECT_DELAY_MS);
    if (await this.injectText(toType)) return result;
    return { ...result, success: false, error: result.error ?? "Failed to inject text" };
  }

  private async request(
    text: string,
    model: string,
    context: EnhancementContext,
    key: string,
  ): Promise<EnhancementResult> {
    const started = this.now();
    if (text.trim().length < 3) {
      return { original: text, enhanced: text, processingTime: 0, success: true };
    }
    const failed = (error: string): EnhancementResult => ({
      original: text,
      enhanced: text,
      processingTime: this.now() - started,
      success: false,
      error,
    });
    try {
      const response = await this.web(
        `${this.provider.baseUrl}/v1beta/models/${encodeURIComponent(model)}:generateContent`,
        {
          method: "POST",
          // The key travels in a header, never in the address: addresses end up in logs.
          headers: { "Content-Type": "application/json", "x-goog-api-key": key },
          body: JSON.stringify({
            contents: [{ role: "user", parts: [{ text: buildPromptText(context, text) }] }],
            generationConfig: { temperature: 0.3, maxOutputTokens: 1024, topP: 0.8 },
          }),
          timeoutMs: this.provider.requestTimeoutMs,
        },
      );
      if (!response.ok) return failed(providerError(response.status, response.text));
      const answer = answerText(response.text);
      if (answer === "") return failed("No response from AI");
      return {
        original: text,
        enhanced: cleanAnswer(answer),
        processingTime: this.now() - started,
        success: true,
      };
    } catch (error) {
      return failed(error instanceof Error && error.message ? error.message : "Unknown error");
    }
  }

  private update(patch: Partial<PipelineState>): void {
    this.store.update(patch);
  }
}
