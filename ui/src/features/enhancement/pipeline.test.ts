import { describe, expect, it, vi } from "vitest";

import type { BackendBridge, WebClient, WebRequest } from "../../bridge";
import { EnhancementPipeline } from "./pipeline";

const KEY = "AIza" + "x".repeat(35);
const quiet = { log() {}, warn() {}, error() {} };

function setup(
  answer: (
    url: string,
    request: WebRequest,
  ) => Promise<{ ok: boolean; status: number; text: string }>,
  typeText: () => Promise<unknown> = async () => null,
) {
  const typed: string[] = [];
  const bridge = {
    invoke: vi.fn(async (cmd: string, args?: { text?: string }) => {
      if (cmd === "get_window_context") {
        return {
          app_name: "Code",
          app_id: "vscode",
          window_title: "main.rs",
          file_name: "main.rs",
          file_extension: "rs",
        };
      }
      if (cmd === "type_text") {
        typed.push(args?.text ?? "");
        return typeText();
      }
      return null;
    }),
  } as unknown as BackendBridge;
  const web = vi.fn(answer) as unknown as WebClient & ReturnType<typeof vi.fn>;
  const pipeline = new EnhancementPipeline(bridge, {
    web,
    provider: {
      baseUrl: "http://127.0.0.1:9",
      keyPageUrl: "",
      requestTimeoutMs: 30_000,
      validationTimeoutMs: 15_000,
    },
    sleep: async () => {},
    log: quiet,
  });
  return { pipeline, typed, web };
}

const ok = (body: unknown) => async () => ({ ok: true, status: 200, text: JSON.stringify(body) });
const candidate = (text: string) => ({ candidates: [{ content: { parts: [{ text }] } }] });

describe("EnhancementPipeline", () => {
  it("sends the key in a header only and types the cleaned answer", async () => {
    const { pipeline, typed, web } = setup(ok(candidate('"Fix the login bug."')));
    const result = await pipeline.processAndInject(
      "fix the login bug",
      "gemini-3.5-flash-lite",
      "claude",
      KEY,
    );
    expect(result).toMatchObject({
      success: true,
      enhanced: "Fix the login bug.",
      original: "fix the login bug",
    });
    expect(typed).toEqual(["Fix the login bug."]);
    const [url, request] = web.mock.calls[0] as [string, WebRequest];
    expect(url).toBe("http://127.0.0.1:9/v1beta/models/gemini-3.5-flash-lite:generateContent");
    expect(url).not.toContain(KEY);
    expect(request.headers).toMatchObject({
      "x-goog-api-key": KEY,
      "Content-Type": "application/json",
    });
    const body = JSON.parse(request.body ?? "{}");
    expect(body.generationConfig).toEqual({ temperature: 0.3, maxOutputTokens: 1024, topP: 0.8 });
    expect(body.contents[0].parts[0].text).toContain("The user is currently editing a Rust file.");
    expect(pipeline.getSnapshot().context).toMatchObject({
      appId: "vscode",
      language: "Rust",
      thumbdeckMode: "claude",
    });
  });

  const failures: Array<
    [string, () => Promise<{ ok: boolean; status: number; text: string }>, string]
  > = [
    [
      "400 with a JSON error",
      async () => ({ ok: false, status: 400, text: '{"error":{"message":"API key not valid."}}' }),
      "API key not valid.",
    ],
    [
      "500 with plain text",
      async () => ({ ok: false, status: 500, text: "Internal oops" }),
      "API error: 500",
    ],
    ["200 without candidates", ok({ candidates: [] }), "No response from AI"],
    ["200 with a blank answer", ok(candidate("   ")), "No response from AI"],
    [
      "network failure",
      async () => Promise.reject(new Error("Request timed out")),
      "Request timed out",
    ],
    ["exception without a message", async () => Promise.reject({}), "Unknown error"],
  ];

  it.each(failures)(
    "%s: shows the error and still types the dictated text",
    async (_n, answer, error) => {
      const { pipeline, typed } = setup(answer);
      const result = await pipeline.processAndInject(
        "make it so",
        "gemini-3.5-flash-lite",
        "codex",
        KEY,
      );
      expect(result).toMatchObject({ success: false, error, enhanced: "make it so" });
      expect(typed).toEqual(["make it so"]);
      expect(pipeline.getSnapshot()).toMatchObject({ error, isProcessing: false });
    },
  );

  it("texts under three characters skip the request; three characters are sent", async () => {
    const { pipeline, typed, web } = setup(ok(candidate("Yes.")));
    await expect(pipeline.processAndInject("ok", "m", "claude", KEY)).resolves.toMatchObject({
      success: true,
      enhanced: "ok",
      processingTime: 0,
    });
    expect(web).not.toHaveBeenCalled();
    await pipeline.processAndInject("yes", "m", "claude", KEY);
    expect(web).toHaveBeenCalledTimes(1);
    expect(typed).toEqual(["ok", "Yes."]);
  });

  it("refuses a second injection while one is in flight, and blank text", async () => {
    let finish: (() => void) | null = null;
    const { pipeline, typed } = setup(ok({}), () =>
      finish ? Promise.resolve() : new Promise<void>((resolve) => (finish = resolve)),
    );
    const first = pipeline.injectText("one");
    await expect(pipeline.injectText("two")).resolves.toBe(false);
    await expect(pipeline.injectText("   ")).resolves.toBe(false);
    finish!();
    await expect(first).resolves.toBe(true);
    await expect(pipeline.injectText("three")).resolves.toBe(true);
    expect(typed).toEqual(["one", "three"]);
  });

  it("a failed injection shows the backend's text and marks the result failed", async () => {
    const { pipeline } = setup(ok(candidate("Done.")), () => Promise.reject("no focused window"));
    const result = await pipeline.processAndInject("do the thing", "m", "claude", KEY);
    expect(result).toMatchObject({ success: false, error: "Failed to inject text" });
    expect(pipeline.getSnapshot().error).toBe("Failed to inject text: no focused window");
  });
});
