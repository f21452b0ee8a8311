"""Test and benchmark support for the speech helper: a private user-mode PulseAudio server with
a virtual microphone, and the helper program driven over pipes.

The virtual microphone is a null sink whose monitor is the default source: what is played into
the sink is what the helper records. One low-latency recording stream stays open on the monitor
for the server's whole life; without it the idle sink wakes with up to two seconds of latency.
"""

import ctypes
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

TESTDATA = "/usr/share/pocketsphinx/test/data"


def recordings(folder, transcription):
    """(wav path, reference words) for one folder of pocketsphinx-testdata, from its
    transcription file ("words (id)" a line)."""
    out = []
    with open(os.path.join(TESTDATA, folder, transcription)) as f:
        for line in f:
            text, _, ident = line.strip().rpartition("(")
            words = text.replace("<s>", "").replace("</s>", "").split()
            out.append((os.path.join(TESTDATA, folder, ident.rstrip(")") + ".wav"), words))
    return out


def librivox_recordings():
    """The human recordings of pocketsphinx-testdata."""
    return recordings("librivox", "transcription")


def word_errors(reference, hypothesis):
    """Levenshtein distance over words."""
    prev = list(range(len(hypothesis) + 1))
    for i, r in enumerate(reference, 1):
        cur = [i] + [0] * len(hypothesis)
        for j, h in enumerate(hypothesis, 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r != h))
        prev = cur
    return prev[-1]


def _die_with_parent():
    """In the child before exec: killed when the test process ends, however it ends."""
    ctypes.CDLL(None, use_errno=True).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL


class PulseServer:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="td-pulse-")
        self.socket = os.path.join(self.dir, "native")
        os.makedirs(os.path.join(self.dir, "home"))
        self.env = dict(os.environ)
        self.env.update({
            "HOME": os.path.join(self.dir, "home"),
            "XDG_RUNTIME_DIR": self.dir,
            "PULSE_SERVER": "unix:" + self.socket,
        })
        self.env.pop("DISPLAY", None)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.server = None
        self.keeper = None

    def start(self):
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
             "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
             "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket,
             "-L", "module-null-sink sink_name=virtmic rate=16000 channels=1"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            probe = subprocess.run(["pactl", "info"], env=self.env, capture_output=True, text=True)
            if probe.returncode == 0:
                break
            if self.server.poll() is not None:
                raise RuntimeError("pulseaudio exited with %d" % self.server.returncode)
            time.sleep(0.1)
        else:
            raise RuntimeError("pulseaudio did not start")
        subprocess.run(["pactl", "set-default-source", "virtmic.monitor"], env=self.env, check=True)
        self.keeper = subprocess.Popen(
            ["parec", "--latency-msec=20", "--device=virtmic.monitor"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        return self

    def add_silent_source(self, name="silent"):
        """A source that never delivers a sample (a pipe nobody writes to); returns the client
        environment that records from it."""
        subprocess.run(["pactl", "load-module", "module-pipe-source", "source_name=" + name,
                        "file=" + os.path.join(self.dir, name + ".fifo"), "format=s16le",
                        "rate=16000", "channels=1"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)
        env = dict(self.env)
        env["PULSE_SOURCE"] = name
        return env

    def sources_recorded_by(self, application):
        """Names of the sources `application` has a recording stream on."""
        names = {}
        for line in subprocess.run(["pactl", "list", "short", "sources"], env=self.env,
                                   capture_output=True, text=True, check=True).stdout.splitlines():
            fields = line.split("\t")
            names[fields[0]] = fields[1]
        found, source = [], None
        for line in subprocess.run(["pactl", "list", "source-outputs"], env=self.env,
                                   capture_output=True, text=True, check=True).stdout.splitlines():
            line = line.strip()
            if line.startswith("Source:"):
                source = line.split(":", 1)[1].strip()
            elif line == 'application.name = "%s"' % application and source is not None:
                found.append(names.get(source, source))
        return found

    def play(self, wav):
        """Plays `wav` into the virtual microphone; returns once it has been played."""
        subprocess.run(["paplay", "--device=virtmic", wav], env=self.env, check=True)

    def kill(self):
        for p in (self.keeper, self.server):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()

    def stop(self):
        self.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class Helper:
    """The speech helper over pipes; its messages are parsed and time-stamped as they arrive."""

    def __init__(self, binary, env=None, args=()):
        self.proc = subprocess.Popen([binary, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)  # ends on end of input
        self.messages = queue.Queue()
        self.raw_lines = []
        self.stderr = b""
        self._out = threading.Thread(target=self._read_out, daemon=True)
        self._err = threading.Thread(target=self._read_err, daemon=True)
        self._out.start()
        self._err.start()

    def _read_out(self):
        for line in self.proc.stdout:
            now = time.monotonic()
            self.raw_lines.append(line)
            self.messages.put((now, json.loads(line)))
        self.messages.put((time.monotonic(), None))  # end of output

    def _read_err(self):
        self.stderr = self.proc.stderr.read()

    def send(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()
        return time.monotonic()

    def next(self, timeout=60):
        """(arrival time, message); message None at end of output; raises queue.Empty."""
        return self.messages.get(timeout=timeout)

    def until(self, predicate, timeout=60):
        """Messages up to and including the first that satisfies `predicate`."""
        seen = []
        deadline = time.monotonic() + timeout
        while True:
            at, message = self.next(max(0.01, deadline - time.monotonic()))
            seen.append((at, message))
            if message is None or predicate(message):
                return seen

    def close(self, timeout=30):
        """Closes standard input and returns the exit status."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        code = self.proc.wait(timeout=timeout)
        self._out.join(timeout)
        self._err.join(timeout)
        self._close_pipes()
        return code

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._out.join(5)
        self._err.join(5)
        self._close_pipes()

    def _close_pipes(self):
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                pipe.close()
            except (OSError, ValueError):
                pass


def status(state):
    return lambda m: m.get("type") == "status" and m.get("state") == state


def of_type(kind):
    return lambda m: m.get("type") == kind
