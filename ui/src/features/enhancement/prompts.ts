// The instructions sent with dictated text: one prompt per kind of application, a line naming
// the file's language when it is known, and a line naming the controller profile.

import type { ProfileId } from "../../bridge";

export interface EnhancementContext {
  appName: string;
  appId: string;
  windowTitle: string;
  fileExtension: string | null;
  language: string | null;
  thumbdeckMode: ProfileId;
}

const LANGUAGES: Readonly<Record<string, string>> = Object.freeze({
  js: "JavaScript",
  jsx: "JavaScript (React)",
  ts: "TypeScript",
  tsx: "TypeScript (React)",
  mjs: "JavaScript (ES Module)",
  cjs: "JavaScript (CommonJS)",
  html: "HTML",
  htm: "HTML",
  css: "CSS",
  scss: "SCSS",
  sass: "Sass",
  less: "Less",
  vue: "Vue",
  svelte: "Svelte",
  py: "Python",
  rb: "Ruby",
  php: "PHP",
  java: "Java",
  kt: "Kotlin",
  scala: "Scala",
  go: "Go",
  rs: "Rust",
  c: "C",
  cpp: "C++",
  h: "C/C++ Header",
  hpp: "C++ Header",
  cs: "C#",
  swift: "Swift",
  json: "JSON",
  yaml: "YAML",
  yml: "YAML",
  toml: "TOML",
  xml: "XML",
  csv: "CSV",
  sh: "Shell",
  bash: "Bash",
  zsh: "Zsh",
  fish: "Fish",
  ps1: "PowerShell",
  md: "Markdown",
  mdx: "MDX",
  rst: "reStructuredText",
  tex: "LaTeX",
  sql: "SQL",
  graphql: "GraphQL",
  prisma: "Prisma",
  dockerfile: "Dockerfile",
});

/** The language named for a file extension ("RS", ".py"), or null when unknown. */
export function languageFor(extension: string | null | undefined): string | null {
  if (!extension) return null;
  const key = extension.toLowerCase().replace(/^\./, "");
  return Object.hasOwn(LANGUAGES, key) ? (LANGUAGES[key] ?? null) : null;
}

interface PromptSpec {
  lines: [string, string];
  guidelines: string[];
}

const PROMPTS: Readonly<Record<string, PromptSpec>> = Object.freeze({
  vscode: {
    lines: [
      "You are an AI assistant helping a developer with code-related dictation.",
      "The user is dictating in Visual Studio Code. Transform their spoken words into clear, well-structured text appropriate for coding contexts.",
    ],
    guidelines: [
      "If they're describing code to write, format it as a clear technical specification",
      "If they're describing a bug or issue, format it as a clear problem statement",
      "If they're asking for help, format it as a precise question",
      "Preserve technical terms and code identifiers exactly as spoken",
      "Keep the output concise and actionable",
      "Output ONLY the enhanced text, no explanations",
    ],
  },
  cursor: {
    lines: [
      "You are an AI assistant helping a developer with AI-assisted coding.",
      "The user is dictating in Cursor (AI code editor). Transform their spoken words into effective AI prompts.",
    ],
    guidelines: [
      "Format dictation as clear instructions for an AI coding assistant",
      "Be specific about what code changes are needed",
      "Include relevant context if mentioned",
      "Keep prompts focused and actionable",
      "Output ONLY the enhanced prompt, no explanations",
    ],
  },
  terminal: {
    lines: [
      "You are an AI assistant helping with command-line operations.",
      "The user is dictating in a terminal. Transform their spoken words into appropriate text or commands.",
    ],
    guidelines: [
      "If they're describing a command, format it as proper CLI syntax",
      "If they're describing a task, suggest the appropriate command",
      "Keep output concise and executable",
      "Be careful with destructive commands - add warnings if needed",
      "Output ONLY the enhanced text, no explanations",
    ],
  },
  browser: {
    lines: [
      "You are an AI assistant helping with web browsing and communication.",
      "The user is dictating in a web browser. Transform their spoken words into clear, polished text.",
    ],
    guidelines: [
      "If writing an email or message, make it professional and clear",
      "If searching, format as an effective search query",
      "If filling a form, format appropriately for the field",
      "Maintain the user's tone and intent",
      "Output ONLY the enhanced text, no explanations",
    ],
  },
  slack: {
    lines: [
      "You are an AI assistant helping with workplace communication.",
      "The user is dictating a Slack message. Transform their spoken words into clear, professional messaging.",
    ],
    guidelines: [
      "Keep the casual but professional Slack tone",
      "Be concise - Slack messages should be scannable",
      "Format lists or action items clearly if present",
      "Preserve any @mentions or channel references",
      "Output ONLY the enhanced message, no explanations",
    ],
  },
  default: {
    lines: [
      "You are an AI assistant helping enhance dictated text.",
      "Transform the user's spoken words into clear, well-structured text appropriate for their context.",
    ],
    guidelines: [
      "Improve clarity and grammar",
      "Maintain the user's intent and tone",
      "Format appropriately for the context",
      "Be concise",
      "Output ONLY the enhanced text, no explanations",
    ],
  },
});

const DEFAULT_PROMPT: PromptSpec = PROMPTS.default as PromptSpec;

const BROWSER_IDS = new Set(["chrome", "firefox", "safari"]);

const PROFILE_NAMES: Readonly<Record<ProfileId, string>> = Object.freeze({
  claude: "Claude AI",
  gemini: "Google Gemini",
  codex: "OpenAI Codex",
  terminal: "terminal",
});

function basePrompt(appId: string): string {
  const key = BROWSER_IDS.has(appId)
    ? "browser"
    : Object.hasOwn(PROMPTS, appId)
      ? appId
      : "default";
  const spec = PROMPTS[key] ?? DEFAULT_PROMPT;
  return [...spec.lines, "", "Guidelines:", ...spec.guidelines.map((g) => `- ${g}`)].join("\n");
}

/** The whole text sent to the model for one utterance. */
export function buildPromptText(context: EnhancementContext, dictated: string): string {
  let prompt = basePrompt(context.appId);
  if (context.language) {
    prompt += `\n\nThe user is currently editing a ${context.language} file.`;
  }
  const mode = context.thumbdeckMode;
  prompt += `\n\nThe user is using Thumbdeck in "${mode}" mode, indicating they're working with ${PROFILE_NAMES[mode] ?? mode}.`;
  return `${prompt}\n\n---\n\nDictated text to enhance:\n"${dictated}"`;
}

/** Strips quotes and a code fence the model may wrap its answer in. */
export function cleanAnswer(answer: string): string {
  return answer
    .replace(/^["']/, "")
    .replace(/["']$/, "")
    .replace(/^```\w*\n?/, "")
    .replace(/```$/, "")
    .trim();
}
