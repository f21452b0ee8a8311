#!/usr/bin/env python3
"""Idle cost of following the focused terminal: the CPU time of the focus watcher's thread
("thumbdeck-focus") and of the child processes it waits for (tmux's answers), while a terminal
stays focused and nothing happens in it; and how soon the profile follows a program started or
quit at the prompt of the focused terminal. Runs the dev host (the same core and watcher as the
window) on a private Xvfb with a window manager and one xterm: first with bash at its prompt,
then with tmux in it. Prints numbers; asserts none.

    bench/window/focus_costs.py [--program PATH] [--seconds 20] [--starts 12]

The watcher sleeps until the window manager reports a focus or title change, and reads /proc
again on its clock while a terminal is focused; under tmux a look runs the tmux program when the
tmux server has written something since the last answer (its status line every minute, with the
default clock in it). Children's CPU time is counted in clock ticks (10 ms), so the tmux figure
moves in steps: run it several times. The follow time runs from the Return (or Control+d)
sent by xdotool to the dev host's "Following the focused terminal" line, so it includes
xdotool's own start (a few milliseconds).
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
HZ = os.sysconf("SC_CLK_TCK")
THREAD = "thumbdeck-focus"


def thread_of(pid, name):
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as comm:
                if comm.read().strip() == name:
                    return tid
        except OSError:
            pass
    return None


def thread_ns(pid, tid):
    """Nanoseconds the thread has run (schedstat's first field)."""
    with open(f"/proc/{pid}/task/{tid}/schedstat") as stat:
        return int(stat.read().split()[0])


def children_seconds(pid):
    """CPU seconds of the children the process has waited for (cutime + cstime)."""
    with open(f"/proc/{pid}/stat") as stat:
        text = stat.read()
    fields = text[text.rfind(")") + 2:].split()
    return (int(fields[13]) + int(fields[14])) / HZ


def measure(pid, tid, seconds):
    ns, children = thread_ns(pid, tid), children_seconds(pid)
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    thread = 100.0 * (thread_ns(pid, tid) - ns) / 1e9 / elapsed
    spawned = 100.0 * (children_seconds(pid) - children) / elapsed
    return thread, spawned


class FollowLog:
    """The dev host's "Following the focused terminal" lines, with the time each arrived."""

    def __init__(self, stream):
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self.read, args=(stream,), daemon=True).start()

    def read(self, stream):
        for raw in stream:
            line = raw.decode(errors="replace").strip()
            if "Following the focused terminal" in line:
                with self.changed:
                    self.lines.append((time.monotonic(), line))
                    self.changed.notify_all()

    def wait_after(self, start, text, seconds=5):
        deadline = time.monotonic() + seconds
        with self.changed:
            while True:
                for at, line in self.lines:
                    if at >= start and line.endswith(text):
                        return at - start
                left = deadline - time.monotonic()
                if left <= 0 or not self.changed.wait(left):
                    return None


def follow_times(env, log, starts):
    """Seconds from Return to "cat in xterm" and from Control+d back to "bash in xterm"."""
    times = []
    for _ in range(starts):
        time.sleep(random.uniform(0.6, 1.2))  # any phase of the watcher's clock
        subprocess.run(["xdotool", "type", "cat"], env=env)
        for key, text in (("Return", "cat in xterm"), ("ctrl+d", "bash in xterm")):
            start = time.monotonic()
            subprocess.run(["xdotool", "key", key], env=env)
            sent = time.monotonic() - start
            taken = log.wait_after(start, text)
            times.append(None if taken is None else (taken, sent))
            time.sleep(random.uniform(0.6, 1.2))
    return times


def wait_for(predicate, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(ROOT, "build/bin/thumbdeck-devhost"))
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--starts", type=int, default=12)
    args = parser.parse_args()
    for tool in ("Xvfb", "matchbox-window-manager", "xterm", "xdotool", "tmux"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/install-deps.sh installs it)")
    temp = tempfile.mkdtemp(prefix="focus-costs-")
    started = []
    try:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24",
                                 "-nolisten", "tcp"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        started.append(xvfb)
        display = ":" + xvfb.stdout.readline().decode().strip()
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": temp, "DISPLAY": display,
               "TERM": "xterm", "TMUX_TMPDIR": temp, "XDG_DATA_HOME": temp + "/data",
               "XDG_CONFIG_HOME": temp + "/config", "XDG_RUNTIME_DIR": temp,
               "THUMBDECK_DEVHOST_PORT": "0"}
        started.append(subprocess.Popen(["matchbox-window-manager", "-use_titlebar", "no"],
                                        env=env, stderr=subprocess.DEVNULL))
        time.sleep(0.3)
        host = subprocess.Popen([args.program], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        started.append(host)
        log = FollowLog(host.stdout)
        tid = wait_for(lambda: thread_of(host.pid, THREAD))
        if not tid:
            sys.exit(f"no {THREAD} thread in {args.program}")
        for label, command in (("bash at its prompt", ["bash", "--norc"]),
                               ("tmux with bash", ["tmux", "-L", "bench", "-f", "/dev/null",
                                                   "new-session", "bash --norc"])):
            terminal = subprocess.Popen(["xterm", "-e"] + command, env=env, cwd=temp)
            started.append(terminal)
            window = subprocess.run(["xdotool", "search", "--sync", "--pid", str(terminal.pid)],
                                    env=env, capture_output=True, text=True).stdout.split()[0]
            subprocess.run(["xdotool", "windowactivate", "--sync", window], env=env)
            time.sleep(3)  # past the first looks and the settling after the focus change
            thread, spawned = measure(host.pid, tid, args.seconds)
            print(f"{label}: watcher thread {thread:.3f} % of one core, "
                  f"tmux runs {spawned:.3f} %, together {thread + spawned:.3f} %", flush=True)
            if label == "bash at its prompt" and args.starts > 0:
                times = follow_times(env, log, args.starts)
                found = sorted(t[0] * 1000 for t in times if t is not None)
                sent = sorted(t[1] * 1000 for t in times if t is not None)
                missed = len(times) - len(found)
                if found:
                    print(f"follows a program started or quit at the prompt: "
                          f"median {statistics.median(found):.0f} ms, max {found[-1]:.0f} ms "
                          f"over {len(found)} changes" + (f", {missed} missed" if missed else "")
                          + f" (of which xdotool's run: median {statistics.median(sent):.0f} ms, "
                          f"max {sent[-1]:.0f} ms)", flush=True)
        subprocess.run(["tmux", "-L", "bench", "kill-server"], env=env,
                       stderr=subprocess.DEVNULL)
    finally:
        for process in reversed(started):
            process.kill()
            process.wait()
        shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    main()
