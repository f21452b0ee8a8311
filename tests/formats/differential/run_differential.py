#!/usr/bin/env python3
"""Reads the binding planners' output with independent readers.

usage: run_differential.py THUMBDECK_PLAN CORPUS_DIR

Every corpus file and a few hundred generated variations are planned with thumbdeck-plan, and
the planned text is then read by readers that share no code with ours:

- Codex: python3's tomllib must read every planned text and see the input's values plus the two
  bindings; after removal it must see the input's values again (empty tables aside).
- Gemini and Claude: node reads planned and removal texts with the jsonc-parser package and with
  JSON.parse (check.mjs) and must see the values our own reader sees; a plain-JSON Gemini input
  must plan to plain JSON.

Exits 0 when every reader agrees, 1 on any disagreement, 77 (skip) when node's jsonc-parser
cannot be installed.
"""

import copy
import json
import os
import random
import subprocess
import sys
import tempfile
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
GEMINI_ROWS = [("f13", "input.newline"), ("f14", "app.showFullTodos"),
               ("f15", "app.showMoreLines"), ("f16", "background.toggleList"),
               ("f17", "app.showErrorDetails"), ("f18", "app.cycleApprovalMode")]
CLAUDE_ROWS = [("Chat", "alt+shift+n", "chat:newline"), ("Global", "alt+shift+t", "app:toggleTodos"),
               ("Global", "alt+shift+o", "app:toggleTranscript"),
               ("Task", "alt+shift+b", "task:background"), ("Chat", "alt+shift+m", "chat:cycleMode")]
CODEX_ROWS = [("editor", "insert_newline", "f13"), ("global", "open_transcript", "f15")]


class Planner:
    def __init__(self, tool_path, scratch):
        self.tool = tool_path
        self.scratch = scratch

    def run(self, args, data):
        done = subprocess.run([self.tool] + args, input=data, capture_output=True, check=False)
        if done.returncode not in (0, 1):
            raise RuntimeError(f"thumbdeck-plan {args} exited {done.returncode}: {done.stderr!r}")
        return json.loads(done.stdout)

    def plan(self, tool, data):
        return self.run(["plan", tool], data)

    def remove(self, tool, current, preinstall):
        path = os.path.join(self.scratch, "preinstall")
        with open(path, "wb") as handle:
            handle.write(preinstall)
        return self.run(["remove", tool, path], current.encode() if isinstance(current, str) else current)

    def read(self, tool, text):
        return self.run(["read", tool], text.encode() if isinstance(text, str) else text)


# ---- generated variations ----

def gemini_variation(dice):
    nl = "\r\n" if dice.random() < 0.2 else "\n"
    unit = dice.choice(["  ", "    ", "\t"])
    one_per_line = dice.random() < 0.7
    multiline = dice.random() < 0.4
    trailing = dice.random() < 0.3
    comments = dice.random() < 0.5
    elements = []
    for i in range(dice.randrange(0, 9)):
        key, command = f"ctrl+{chr(97 + i)}", f"app.command{i}"
        if dice.random() < 0.15:
            key, command = dice.choice(GEMINI_ROWS)
            if dice.random() < 0.3:
                command = "custom.other"
        members = [("key", json.dumps(key)), ("command", json.dumps(command))]
        if dice.random() < 0.3:
            members.append(("when", json.dumps(dice.choice(["a \"q\" \u00e9", "\u65e5\u672c", "x\\y"]))))
        if dice.random() < 0.2:
            members.append(("weight", dice.choice(["1.5", "-2", "1e3", "0", "12345678901234567890"])))
        tc = "," if trailing else ""
        if multiline:
            inner = (unit * 2) if one_per_line else unit
            close = unit if one_per_line else ""
            body = ("," + nl).join(f"{inner}\"{k}\": {v}" for k, v in members)
            obj = "{" + nl + body + tc + nl + close + "}"
        else:
            obj = "{ " + ", ".join(f"\"{k}\": {v}" for k, v in members) + tc + " }"
        elements.append(obj)
    out = ("// bindings" + nl) if comments else ""
    out += "["
    for i, obj in enumerate(elements):
        last = i + 1 == len(elements)
        if one_per_line:
            out += nl
            if comments and dice.random() < 0.3:
                out += unit + f"// element {i}" + nl
            out += unit
        elif i > 0:
            out += " "
        if comments and dice.random() < 0.1:
            out += "/* b */ "
        out += obj
        if not last or trailing:
            out += ","
        if comments and one_per_line and dice.random() < 0.2:
            out += f" // note {i}, with a comma"
    if one_per_line:
        if comments and dice.random() < 0.3:
            out += nl + unit + "// end"
        out += nl
    out += "]"
    if dice.random() < 0.8:
        out += nl
    return out, not comments and not trailing


def codex_variation(dice):
    nl = "\r\n" if dice.random() < 0.2 else "\n"
    lines = []
    if dice.random() < 0.6:
        lines += ["# Codex configuration", ""]
    lines.append('model = "gpt-5"  # default')
    if dice.random() < 0.5:
        lines.append('instructions = """\nMulti-line "text" \\\n   joined.\n"""')

    def editor_entry():
        roll = dice.random()
        if roll < 0.1:
            return 'insert_newline = "f13"'
        if roll < 0.15:
            return 'insert_newline = "ctrl-j"'
        if roll < 0.2:
            return 'other = ["f15", "ctrl-o"]'
        return 'move_left = "ctrl-b"'

    style = dice.randrange(0, 8)
    if style == 1:
        lines.append("tui.keymap.editor." + editor_entry())
    elif style == 2:
        lines.append("tui = { keymap = { editor = { " + editor_entry() + " } } }")
    for i in range(dice.randrange(0, 3)):
        lines += ["", f"# profile {i}", f"[profiles.p{i}]", f'model = "m{i}"',
                  "when = 1979-05-27T07:32:00Z", "list = [1, 2.5, 'x', [true]]",
                  'inline = { a = 1, "b c" = "d" }']
    if style == 3:
        lines += ["", "[tui]", "# notifications", "notifications = true"]
    elif style == 4:
        lines += ["", "[tui.keymap.editor]", editor_entry(), "", "[tui.keymap.global]", 'quit = "ctrl-q"']
    elif style == 5:
        lines += ["", "[tui]", "keymap.editor." + editor_entry(), "animations = false"]
    elif style == 6:
        lines += ["", "[tui.keymap.editor]", editor_entry(), "", "[tui]", "notifications = true"]
    elif style == 7:
        lines += ["", "[[mcp_servers]]", 'name = "a"', "", "[[mcp_servers]]", 'name = "b"',
                  "", '["tui".keymap]', '"editor".' + editor_entry()]
    text = nl.join(lines)
    return text + nl if dice.random() < 0.85 else text


def claude_variation(dice):
    blocks = []
    for _ in range(dice.randrange(0, 4)):
        context = dice.choice(["Chat", "Global", "Task", "Other"])
        chords = {}
        for _ in range(dice.randrange(0, 3)):
            if dice.random() < 0.3:
                row = dice.choice(CLAUDE_ROWS)
                chords[row[1]] = row[2] if dice.random() < 0.7 else "x:other"
            else:
                chords[f"ctrl+{dice.choice('abcdef')}"] = "x:y"
        blocks.append({"context": context, "bindings": chords})
    root = {"bindings": blocks}
    if dice.random() < 0.5:
        root["$schema"] = "s"
        root["extra"] = {"n": dice.choice([1.5, 1e300, -0.0, 12345678901234567890, 3]),
                         "s": "\u00e9\u65e5 \"q\""}
    indent = dice.choice([None, 2, 4, "\t"])
    return json.dumps(root, indent=indent, ensure_ascii=dice.random() < 0.5)


# ---- checks ----

def prune(value):
    """The value without empty tables (removal leaves the tables it emptied in place)."""
    if isinstance(value, dict):
        out = {k: prune(v) for k, v in value.items()}
        return {k: v for k, v in out.items() if not (isinstance(v, dict) and not v)}
    if isinstance(value, list):
        return [prune(v) for v in value]
    return value


def with_codex_bindings(value, only_missing=True):
    out = copy.deepcopy(value)
    for section, action, key in CODEX_ROWS:
        table = out.setdefault("tui", {}).setdefault("keymap", {}).setdefault(section, {})
        if not only_missing or action not in table:
            table[action] = key
    return out


def without_codex_rows(value):
    out = copy.deepcopy(value)
    for section, action, key in CODEX_ROWS:
        table = out.get("tui", {}).get("keymap", {}).get(section, {})
        if isinstance(table, dict) and table.get(action) == key:
            del table[action]
    return out


def check_codex(planner, name, text, failures):
    data = text.encode() if isinstance(text, str) else text
    plan = planner.plan("codex", data)
    if "error" in plan:
        return
    try:
        before = tomllib.loads(data.decode())
    except (tomllib.TOMLDecodeError, UnicodeDecodeError):
        before = None  # a text tomllib refuses (a byte order mark): only our own checks apply
    if plan["conflicts"]:
        if plan["content"].encode() != data:
            failures.append(f"codex {name}: conflicts but the content changed")
        return
    try:
        after = tomllib.loads(plan["content"])
    except tomllib.TOMLDecodeError as error:
        if before is not None:
            failures.append(f"codex {name}: tomllib refuses the planned text: {error}")
        return
    if before is None:
        return
    if after != with_codex_bindings(before):
        failures.append(f"codex {name}: tomllib sees other values than the input plus the bindings")
    restored = planner.remove("codex", plan["content"], data)
    if "error" in restored or prune(tomllib.loads(restored["content"])) != prune(before):
        failures.append(f"codex {name}: removal did not give the input's values back")
    cleaned = planner.remove("codex", plan["content"], b"")
    if "error" in cleaned or prune(tomllib.loads(cleaned["content"])) != prune(without_codex_rows(before)):
        failures.append(f"codex {name}: removal without pre-installation content is wrong")


def json_cases(planner, tool, name, text, dialect, plain):
    """Node cases for a Gemini or Claude input: the planned text and the removal texts."""
    data = text.encode() if isinstance(text, str) else text
    plan = planner.plan(tool, data)
    if "error" in plan or plan["conflicts"]:
        return []
    ours = planner.read(tool, plan["content"])
    if "error" in ours:
        return [{"tool": tool, "name": name, "content": plan["content"], "ours": None,
                 "dialect": dialect, "plain": plain}]
    cases = [{"tool": tool, "name": name, "content": plan["content"], "ours": ours["value"],
              "dialect": dialect, "plain": plain}]
    if tool == "gemini" and data.strip():
        restored = planner.remove(tool, plan["content"], data)
        original = planner.read(tool, data)
        if "content" in restored and "value" in original:
            cases.append({"tool": tool, "name": name + " (removal)", "content": restored["content"],
                          "ours": original["value"], "dialect": dialect, "plain": plain})
    return cases


def ensure_jsonc_parser():
    if os.path.isdir(os.path.join(HERE, "node_modules", "jsonc-parser")):
        return True
    done = subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE, check=False,
                          capture_output=True)
    return done.returncode == 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tool_path, corpus = sys.argv[1], sys.argv[2]
    if not ensure_jsonc_parser():
        print("jsonc-parser is not installed and npm ci failed; skipping")
        return 77
    dice = random.Random(20240603)
    failures = []
    node_cases = []
    counts = {"codex": 0, "gemini": 0, "claude": 0}
    with tempfile.TemporaryDirectory() as scratch:
        planner = Planner(tool_path, scratch)
        for tool in ("codex", "gemini", "claude"):
            folder = os.path.join(corpus, tool)
            for file_name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, file_name), "rb") as handle:
                    data = handle.read()
                counts[tool] += 1
                if tool == "codex":
                    check_codex(planner, file_name, data, failures)
                    continue
                plain = True
                try:
                    json.loads(data.decode("utf-8"))
                except (ValueError, UnicodeDecodeError):
                    plain = False
                # jsonc-parser reads neither the lenient forms nor a byte order mark.
                dialect = not file_name.startswith("lenient") and not data.startswith(b"\xef\xbb\xbf")
                node_cases += json_cases(planner, tool, file_name, data, dialect, plain)
        for i in range(250):
            check_codex(planner, f"generated #{i}", codex_variation(dice), failures)
            text, plain = gemini_variation(dice)
            node_cases += json_cases(planner, "gemini", f"generated #{i}", text, True, plain)
            node_cases += json_cases(planner, "claude", f"generated #{i}", claude_variation(dice),
                                     True, True)
            for tool in counts:
                counts[tool] += 1
        cases_path = os.path.join(scratch, "cases.json")
        with open(cases_path, "w", encoding="utf-8") as handle:
            json.dump(node_cases, handle)
        node = subprocess.run(["node", os.path.join(HERE, "check.mjs"), cases_path], check=False,
                              capture_output=True, text=True)
    print(f"inputs planned: {counts}")
    print(node.stdout.strip())
    for failure in failures:
        print(failure)
    print(f"tomllib: {len(failures)} failures")
    return 0 if node.returncode == 0 and not failures else 1


if __name__ == "__main__":
    sys.exit(main())
