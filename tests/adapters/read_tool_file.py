#!/usr/bin/env python3
"""Reads a key-binding file the way the coding tool would, with a reader that shares no code
with ours, and prints the value it sees as JSON.

usage: read_tool_file.py TOOL PATH [TOOL PATH ...]   (TOOL: claude, gemini or codex)

claude: strict JSON (duplicate names refused); codex: python3's tomllib; gemini: node's
jsonc-parser when the formats checks have installed it, else strict JSON. Prints one line per
file: the value as JSON, "!refused: REASON" when the reader refuses the file, or "!skip" when no
reader for it is available here.
"""

import json
import os
import shutil
import subprocess
import sys
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_MODULES = os.path.join(HERE, "..", "formats", "differential", "node_modules")


def strict_json(data):
    def refuse_duplicates(pairs):
        names = [name for name, _ in pairs]
        if len(names) != len(set(names)):
            raise ValueError("duplicate member name")
        return dict(pairs)
    return json.loads(data.decode("utf-8"), object_pairs_hook=refuse_duplicates)


def jsonc(path):
    if shutil.which("node") is None or not os.path.isdir(os.path.join(NODE_MODULES, "jsonc-parser")):
        return None
    script = (
        "const {parse}=require('jsonc-parser');const fs=require('fs');const e=[];"
        "const v=parse(fs.readFileSync(process.argv[1],'utf8'),e,{allowTrailingComma:true});"
        "if(e.length){console.error(JSON.stringify(e));process.exit(1)}"
        "process.stdout.write(JSON.stringify(v))"
    )
    done = subprocess.run(["node", "-e", script, path], capture_output=True, check=False,
                          env=dict(os.environ, NODE_PATH=NODE_MODULES))
    if done.returncode != 0:
        raise ValueError(done.stderr.decode())
    return json.loads(done.stdout)


def read_one(tool, path):
    with open(path, "rb") as handle:
        data = handle.read()
    try:
        if tool == "codex":
            value = tomllib.loads(data.decode("utf-8"))
        elif tool == "claude":
            value = strict_json(data)
        else:
            value = jsonc(path)
            if value is None:
                try:
                    value = strict_json(data)
                except ValueError:
                    return "!skip"
    except (ValueError, tomllib.TOMLDecodeError, UnicodeDecodeError) as error:
        return "!refused: " + str(error).replace("\n", " ")
    return json.dumps(value, sort_keys=True)


def main():
    args = sys.argv[1:]
    if len(args) % 2 != 0:
        print(__doc__, file=sys.stderr)
        return 2
    for tool, path in zip(args[0::2], args[1::2]):
        print(read_one(tool, path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
