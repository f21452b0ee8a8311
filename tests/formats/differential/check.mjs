// Reads planned key-binding texts with independent readers: the jsonc-parser package (the
// comment-tolerant reader family Gemini CLI uses) and JSON.parse (Claude Code reads strict JSON).
// Input: a JSON file holding a list of cases {tool, name, content, ours, dialect, plain}, where
// `ours` is the value this program's reader sees. Prints failures; exits 1 when there are any.
import { readFileSync } from 'node:fs';
import { parse, printParseErrorCode } from 'jsonc-parser';

function same(a, b) {
  if (a === b) return true;
  if (typeof a !== typeof b || a === null || b === null || typeof a !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.hasOwn(b, key) && same(a[key], b[key]));
}

const cases = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const failures = [];
for (const c of cases) {
  const fail = (what) => failures.push(`${c.tool} ${c.name}: ${what}`);
  if (c.tool === 'gemini') {
    if (c.dialect) {
      const errors = [];
      const value = parse(c.content, errors, { allowTrailingComma: true });
      if (errors.length > 0) {
        fail(`jsonc-parser reports ${errors.map((e) => printParseErrorCode(e.error)).join(', ')}`);
      } else if (!same(value, c.ours)) {
        fail('jsonc-parser reads other values than ours');
      }
    }
    if (c.plain) {
      try {
        if (!same(JSON.parse(c.content), c.ours)) fail('JSON.parse reads other values than ours');
      } catch (error) {
        fail(`a plain-JSON input planned to text JSON.parse refuses: ${error.message}`);
      }
    }
  } else if (c.tool === 'claude') {
    try {
      if (!same(JSON.parse(c.content), c.ours)) fail('JSON.parse reads other values than ours');
    } catch (error) {
      fail(`JSON.parse refuses the planned text: ${error.message}`);
    }
  }
}
for (const failure of failures) console.log(failure);
console.log(`${cases.length} texts read, ${failures.length} failures`);
process.exit(failures.length > 0 ? 1 : 0);
