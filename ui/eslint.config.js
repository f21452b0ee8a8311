import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

// The page's boundaries:
// - only src/bridge/ touches the backend's channels (the native host object, HTTP, the event
//   stream); everything else goes through the bridge's index;
// - features are independent of each other: a feature imports no other feature and not the
//   composition root (src/app/), which alone puts features together, each through its index;
// - the shared code (src/lib/, src/components/) imports neither features nor src/app/;
// - outside src/bridge/ a command is called only through invokeCommand, whose names, arguments
//   and results come from the command map generated from the backend's command table.
// Tests may use a feature's index to run it together with the part they test.
const NATIVE_CHANNEL = [
  {
    selector: "MemberExpression[property.name='__THUMBDECK_NATIVE__']",
    message: "Only src/bridge/ talks to the native host; use the BackendBridge.",
  },
];
const RAW_INVOKE = [
  {
    selector: "CallExpression[callee.property.name='invoke']",
    message: "Call commands through invokeCommand (src/bridge), typed by the generated map.",
  },
  {
    selector: "CallExpression[callee.name='invoke']",
    message: "Call commands through invokeCommand (src/bridge), typed by the generated map.",
  },
];
const BACKEND_GLOBALS = [
  { name: "fetch", message: "Only src/bridge/ reaches the backend; use the BackendBridge." },
  { name: "EventSource", message: "Only src/bridge/ reaches the backend; use the BackendBridge." },
  {
    name: "XMLHttpRequest",
    message: "Only src/bridge/ reaches the backend; use the BackendBridge.",
  },
  { name: "WebSocket", message: "Only src/bridge/ reaches the backend; use the BackendBridge." },
];
const BRIDGE_INTERNALS = {
  regex: "(^|/)bridge/.+",
  message: "Import the bridge through its index (src/bridge), not its files.",
};
const FEATURE_INTERNALS = {
  regex: "(^|/)features/[^/]+/.+",
  message: 'Use a feature only through its index: import from "features/<feature>".',
};
// From src/features/<a>/File: "../<b>" is a sibling feature.
const SIBLING_FEATURE = {
  regex: "^\\.\\./(?!\\.)",
  message: "Features do not import each other; src/app/ puts them together.",
};
// From src/features/<a>/File, "../<b>/File" reaches into a sibling feature's files.
const SIBLING_FEATURE_INTERNALS = {
  regex: "^\\.\\./(?!\\.)[^/]+/.+",
  message: 'Use another feature only through its index: import from "../<feature>".',
};
const ANY_FEATURE = {
  regex: "(^|/)features(/|$)",
  message: "Only src/app/ imports features.",
};
const COMPOSITION_ROOT = {
  regex: "(^|/)app(/|$)",
  message: "src/app/ composes the page; nothing imports it but the entry point.",
};

export default tseslint.config(
  { ignores: ["dist", "test-results", "node_modules"] },
  {
    files: ["src/**/*.{ts,tsx}", "vite.config.ts"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/bridge/**"],
    rules: {
      "no-restricted-syntax": ["error", ...NATIVE_CHANNEL, ...RAW_INVOKE],
      "no-restricted-globals": ["error", ...BACKEND_GLOBALS],
      "no-restricted-properties": [
        "error",
        { object: "window", property: "fetch", message: BACKEND_GLOBALS[0].message },
        { object: "globalThis", property: "fetch", message: BACKEND_GLOBALS[0].message },
      ],
      "no-restricted-imports": ["error", { patterns: [BRIDGE_INTERNALS, FEATURE_INTERNALS] }],
    },
  },
  {
    files: ["src/features/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            BRIDGE_INTERNALS,
            FEATURE_INTERNALS,
            SIBLING_FEATURE,
            ANY_FEATURE,
            COMPOSITION_ROOT,
          ],
        },
      ],
    },
  },
  {
    files: ["src/lib/**/*.{ts,tsx}", "src/components/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        { patterns: [BRIDGE_INTERNALS, FEATURE_INTERNALS, ANY_FEATURE, COMPOSITION_ROOT] },
      ],
    },
  },
  {
    files: ["src/**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [BRIDGE_INTERNALS, FEATURE_INTERNALS] }],
    },
  },
  {
    files: ["src/features/**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        { patterns: [BRIDGE_INTERNALS, FEATURE_INTERNALS, SIBLING_FEATURE_INTERNALS] },
      ],
    },
  },
  {
    files: ["**/*.{js,mjs}"],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.node },
  },
  {
    // Browser tests hand functions to the page with page.evaluate().
    files: ["tests/browser/**"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
