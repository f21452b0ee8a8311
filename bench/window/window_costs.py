#!/usr/bin/env python3
"""Idle costs of the real window on a private Xvfb: CPU of every process of the app (the
program, WebKit's web and network processes, sandbox helpers) with the window visible and
then hidden, and the resident memory of all of them over a stretch of minutes. Prints
numbers; asserts none.

    bench/window/window_costs.py [--program PATH] [--seconds 20] [--minutes 10]

The default program is build/bin/thumbdeck-bench-window: the shipped composition with one
virtual controller attached, so the controller is connected and untouched throughout;
`--program build/bin/thumbdeck` measures the shipped program as it is (no controller here).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HZ = os.sysconf("SC_CLK_TCK")


def processes():
    """pid -> (parent pid, CPU ticks, name) for every process."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        close = text.rfind(")")
        fields = text[close + 2:].split()
        found[int(entry)] = (int(fields[1]), int(fields[11]) + int(fields[12]),
                             text[text.find("(") + 1:close])
    return found


def tree(root):
    table = processes()
    members = {root}
    grew = True
    while grew:
        grew = False
        for pid, (parent, _, _) in table.items():
            if parent in members and pid not in members:
                members.add(pid)
                grew = True
    return {pid: table[pid] for pid in members if pid in table}


def cpu_by_process(root, seconds):
    before = tree(root)
    start = time.monotonic()
    time.sleep(seconds)
    after = tree(root)
    elapsed = time.monotonic() - start
    shares = {}
    for pid, (_, ticks, name) in after.items():
        used = ticks - before.get(pid, (0, ticks, name))[1]
        shares[name] = shares.get(name, 0.0) + 100.0 * used / HZ / elapsed
    return shares


def memory(root):
    """Sums of resident (RSS) and proportional (PSS) memory in MiB."""
    rss = pss = 0
    for pid in tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss / 1024, pss / 1024


def report(label, shares):
    total = sum(shares.values())
    parts = ", ".join(f"{name} {share:.2f} %" for name, share in
                      sorted(shares.items(), key=lambda item: -item[1]) if share >= 0.01)
    print(f"{label}: {total:.2f} % of one core ({parts})", flush=True)


def find_window(display, visible_only=True):
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + [
        "--name", "^Thumbdeck$"]
    result = subprocess.run(args, env={**os.environ, "DISPLAY": display},
                            capture_output=True, text=True)
    lines = result.stdout.split()
    return lines[0] if lines else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(ROOT, "build/bin/thumbdeck-bench-window"))
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--minutes", type=int, default=10)
    options = parser.parse_args()

    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x900x24",
                             "-nolisten", "tcp"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 1)
        if not chunk:
            break
        number += chunk
    display = ":" + number.decode().strip()
    os.close(read_end)
    home = tempfile.TemporaryDirectory()
    env = {**os.environ, "DISPLAY": display, "HOME": home.name, "GTK_A11Y": "none"}
    program = subprocess.Popen([options.program], env=env, stdout=subprocess.DEVNULL)
    try:
        window = None
        for _ in range(120):
            window = find_window(display)
            if window:
                break
            time.sleep(0.5)
        if not window:
            print("the window did not appear", file=sys.stderr)
            return 1
        time.sleep(8)  # start-up work, first paints
        report("visible", cpu_by_process(program.pid, options.seconds))
        xenv = {**os.environ, "DISPLAY": display}
        subprocess.run(["xdotool", "windowunmap", "--sync", window], env=xenv, check=True)
        time.sleep(2)
        report("hidden ", cpu_by_process(program.pid, options.seconds))
        subprocess.run(["xdotool", "windowmap", "--sync", window], env=xenv, check=True)
        time.sleep(2)
        report("shown  ", cpu_by_process(program.pid, min(options.seconds, 5)))
        for minute in range(options.minutes + 1):
            rss, pss = memory(program.pid)
            print(f"minute {minute:2d}: RSS {rss:.1f} MiB, PSS {pss:.1f} MiB", flush=True)
            if minute < options.minutes:
                time.sleep(60)
    finally:
        program.terminate()
        try:
            program.wait(5)
        except subprocess.TimeoutExpired:
            program.kill()
        xvfb.terminate()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
