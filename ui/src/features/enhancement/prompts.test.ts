import { describe, expect, it } from "vitest";

import { isKeyFormatValid } from "./aiSettings";
import { type EnhancementContext, buildPromptText, cleanAnswer, languageFor } from "./prompts";

const context = (over: Partial<EnhancementContext> = {}): EnhancementContext => ({
  appName: "Code",
  appId: "vscode",
  windowTitle: "",
  fileExtension: null,
  language: null,
  thumbdeckMode: "claude",
  ...over,
});

describe("buildPromptText", () => {
  it("matches the golden text for a code editor with a language", () => {
    expect(buildPromptText(context({ language: "Rust" }), "add a test")).toBe(
      [
        "You are an AI assistant helping a developer with code-related dictation.",
        "The user is dictating in Visual Studio Code. Transform their spoken words into clear, well-structured text appropriate for coding contexts.",
        "",
        "Guidelines:",
        "- If they're describing code to write, format it as a clear technical specification",
        "- If they're describing a bug or issue, format it as a clear problem statement",
        "- If they're asking for help, format it as a precise question",
        "- Preserve technical terms and code identifiers exactly as spoken",
        "- Keep the output concise and actionable",
        "- Output ONLY the enhanced text, no explanations",
        "",
        "The user is currently editing a Rust file.",
        "",
        'The user is using Thumbdeck in "claude" mode, indicating they\'re working with Claude AI.',
        "",
        "---",
        "",
        "Dictated text to enhance:",
        '"add a test"',
      ].join("\n"),
    );
  });

  it("matches the golden text for the default prompt without a language", () => {
    expect(buildPromptText(context({ appId: "xcode", thumbdeckMode: "terminal" }), "hi")).toBe(
      [
        "You are an AI assistant helping enhance dictated text.",
        "Transform the user's spoken words into clear, well-structured text appropriate for their context.",
        "",
        "Guidelines:",
        "- Improve clarity and grammar",
        "- Maintain the user's intent and tone",
        "- Format appropriately for the context",
        "- Be concise",
        "- Output ONLY the enhanced text, no explanations",
        "",
        'The user is using Thumbdeck in "terminal" mode, indicating they\'re working with terminal.',
        "",
        "---",
        "",
        "Dictated text to enhance:",
        '"hi"',
      ].join("\n"),
    );
  });

  const firstLines: Array<[string, string]> = [
    ["cursor", "You are an AI assistant helping a developer with AI-assisted coding."],
    ["terminal", "You are an AI assistant helping with command-line operations."],
    ["chrome", "You are an AI assistant helping with web browsing and communication."],
    ["firefox", "You are an AI assistant helping with web browsing and communication."],
    ["safari", "You are an AI assistant helping with web browsing and communication."],
    ["slack", "You are an AI assistant helping with workplace communication."],
    ["unknown", "You are an AI assistant helping enhance dictated text."],
    ["toString", "You are an AI assistant helping enhance dictated text."],
  ];
  it.each(firstLines)("app id %s picks its prompt", (appId, first) => {
    const text = buildPromptText(context({ appId }), "x");
    expect(text.split("\n")[0]).toBe(first);
    expect(text.split("\n")[3]).toBe("Guidelines:");
  });

  const profiles: Array<[EnhancementContext["thumbdeckMode"], string]> = [
    ["claude", "Claude AI"],
    ["gemini", "Google Gemini"],
    ["codex", "OpenAI Codex"],
    ["terminal", "terminal"],
  ];
  it.each(profiles)("profile %s is named %s", (mode, name) => {
    expect(buildPromptText(context({ thumbdeckMode: mode }), "x")).toContain(
      `The user is using Thumbdeck in "${mode}" mode, indicating they're working with ${name}.`,
    );
  });
});

describe("languageFor", () => {
  it.each([
    ["RS", "Rust"],
    [".py", "Python"],
    ["tsx", "TypeScript (React)"],
    ["Dockerfile", "Dockerfile"],
    ["h", "C/C++ Header"],
    ["xyz", null],
    ["..py", null],
    ["constructor", null],
    [null, null],
  ])("%s gives %s", (extension, language) => {
    expect(languageFor(extension)).toBe(language);
  });
});

describe("cleanAnswer", () => {
  it.each([
    ['"Quoted answer"', "Quoted answer"],
    ["'single'", "single"],
    ['"""', '"'],
    ["```python\nprint(1)\n```", "print(1)"],
    ["```\nls -la\n```", "ls -la"],
    ['"```bash\nrm -i x\n```"', "rm -i x"],
    ["  plain  ", "plain"],
    ["it's fine", "it's fine"],
  ])("%j becomes %j", (answer, cleaned) => {
    expect(cleanAnswer(answer)).toBe(cleaned);
  });
});

describe("isKeyFormatValid", () => {
  const body = (n: number) => "aB3_-".repeat(10).slice(0, n);
  it.each([
    ["39 characters", "AIza" + body(35), true],
    ["38 characters", "AIza" + body(34), false],
    ["40 characters", "AIza" + body(36), false],
    ["a character outside the set", "AIza" + body(34) + "!", false],
    ["a wrong prefix", "AIzb" + body(35), false],
    ["a trailing line feed", "AIza" + body(35) + "\n", false],
    ["a leading space", " AIza" + body(34), false],
  ])("%s", (_name, key, valid) => {
    expect(isKeyFormatValid(key)).toBe(valid);
  });
});
