"""The dev host end to end, as the page sees it: the real program over loopback HTTP with a
temporary HOME and fake coding tools on a temporary PATH, for the tool adapter commands, and with
the real speech helper beside it, for the dictation commands and their event stream; and a
speech model catalogue of its own (--model-catalogue) whose archive a loopback server holds, for
the speech model commands and their events.

Usage: devhost_end_to_end_test.py BUILD_BIN_DIR
"""

import functools
import hashlib
import http.server
import io
import json
import os
import queue
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest
import urllib.request

BIN = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "build/bin"
STATUS_KEYS = [
    "profile", "mode", "supported", "detected", "version", "executablePath", "capabilityState",
    "capabilities", "installed", "repairable", "configPath", "backupPath", "preview", "conflicts",
    "message",
]
TOOLS = {"claude": "2.1.348 (Claude Code)", "gemini": "0.61.0", "codex": "codex-cli 0.177.3"}


class DevHost:
    """thumbdeck-devhost on a free port; `invoke` answers with the reply record."""

    def __init__(self, env, options=()):
        self.proc = subprocess.Popen(
            [os.path.join(BIN, "thumbdeck-devhost"), *options], env=env, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True)
        line = ""
        deadline = time.monotonic() + 60
        while "listening on" not in line and time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line and self.proc.poll() is not None:
                raise RuntimeError("the dev host exited with %d" % self.proc.returncode)
        address = line.split("listening on ", 1)[1].strip()
        self.base, self.token = address.split("/#token=")
        threading.Thread(target=self.proc.stdout.read, daemon=True).start()

    def invoke(self, cmd, args=None, timeout=60):
        body = json.dumps({"cmd": cmd, "args": args or {}}).encode()
        request = urllib.request.Request(
            self.base + "/invoke", data=body, method="POST",
            headers={"Authorization": "Bearer " + self.token, "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return json.loads(response.read(), object_pairs_hook=lambda pairs: pairs)

    def events(self, sink):
        """Reads the event stream on a thread, putting (name, payload) into `sink`."""
        def read():
            url = self.base + "/events?token=" + self.token
            with urllib.request.urlopen(url, timeout=300) as stream:
                name = None
                for raw in stream:
                    line = raw.decode().rstrip("\n")
                    if line.startswith("event: "):
                        name = line[len("event: "):]
                    elif line.startswith("data: ") and name:
                        sink.put((name, json.loads(line[len("data: "):])))
                        name = None
        threading.Thread(target=read, daemon=True).start()

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def value(reply):
    """The reply record's value, failing the test on an error reply."""
    record = dict(reply)
    if not record.get("ok"):
        raise AssertionError("command failed: %r" % (record.get("error"),))
    return record["value"]


def as_dict(pairs):
    return {k: (as_dict(v) if isinstance(v, list) and v and isinstance(v[0], tuple) else v)
            for k, v in pairs}


class AdapterCommandsThroughTheDevHost(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="td-devhost-e2e-")
        root = self.dir.name
        self.home = os.path.join(root, "home")
        tools = os.path.join(root, "tools")
        os.makedirs(self.home)
        os.makedirs(tools)
        for name, version in TOOLS.items():
            path = os.path.join(tools, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\necho '%s'\n" % version)
            os.chmod(path, 0o755)
        env = dict(os.environ)
        env.update({"HOME": self.home, "PATH": tools + ":/usr/bin:/bin", "SHELL": "/bin/bash",
                    "XDG_DATA_HOME": os.path.join(root, "data"), "THUMBDECK_DEVHOST_PORT": "0"})
        env.pop("DISPLAY", None)
        self.host = DevHost(env)

    def tearDown(self):
        self.host.close()
        self.dir.cleanup()

    def statuses(self):
        return [as_dict(s) for s in value(self.host.invoke("get_tool_adapter_statuses"))]

    def test_status_records_keep_their_shape_and_order(self):
        raw = value(self.host.invoke("get_tool_adapter_statuses"))
        self.assertEqual([dict(s)["profile"] for s in raw], ["claude", "gemini", "codex", "terminal"])
        for status in raw:
            self.assertEqual([k for k, _ in status], STATUS_KEYS)
        by_profile = {s["profile"]: s for s in self.statuses()}
        for name in TOOLS:
            self.assertTrue(by_profile[name]["detected"], by_profile[name]["message"])
            self.assertEqual(by_profile[name]["mode"], "native")
            self.assertFalse(by_profile[name]["installed"])

    def test_install_then_restore_each_tool(self):
        for name in TOOLS:
            with self.subTest(tool=name):
                installed = as_dict(value(self.host.invoke("install_tool_adapter", {"profileId": name})))
                self.assertEqual(installed["mode"], "optimized", installed["message"])
                self.assertTrue(installed["installed"])
                self.assertTrue(os.path.isfile(installed["configPath"]))
                engine = as_dict(value(self.host.invoke("set_active_profile", {"profileId": name})))
                self.assertEqual(engine["activeAdapterMode"], "optimized", engine)

                restored = as_dict(value(self.host.invoke("restore_tool_adapter", {"profileId": name})))
                self.assertEqual(restored["mode"], "native", restored["message"])
                self.assertFalse(restored["installed"])
                engine = as_dict(value(self.host.invoke("get_engine_state")))
                self.assertEqual(engine["activeAdapterMode"], "native", engine)

    def test_unknown_profile_is_refused_with_its_text(self):
        reply = dict(self.host.invoke("install_tool_adapter", {"profileId": "vim"}))
        self.assertFalse(reply["ok"])
        self.assertEqual(reply["error"], "Unknown profile id: vim")


class DictationThroughTheDevHost(unittest.TestCase):
    """The real helper beside the dev host. No audio server runs for it here, so a start ends in
    the helper's own error and "stopped"; what is checked is the plumbing: every message reaches
    the event stream, and a helper that died is replaced at the next start."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="td-devhost-dictation-")
        env = dict(os.environ)
        env.update({"HOME": self.dir.name, "XDG_DATA_HOME": os.path.join(self.dir.name, "data"),
                    "XDG_RUNTIME_DIR": self.dir.name, "THUMBDECK_DEVHOST_PORT": "0",
                    "PULSE_SERVER": "unix:" + os.path.join(self.dir.name, "no-server")})
        env.pop("DISPLAY", None)
        self.host = DevHost(env)
        self.events = queue.Queue()
        self.host.events(self.events)
        time.sleep(0.5)  # the stream is subscribed before the first start

    def tearDown(self):
        self.host.close()
        self.dir.cleanup()

    def messages_until(self, predicate, timeout=60):
        seen = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                name, payload = self.events.get(timeout=deadline - time.monotonic())
            except queue.Empty:
                break
            if name != "dictation:message":
                continue
            message = json.loads(payload) if isinstance(payload, str) else payload
            seen.append(message)
            if predicate(message):
                return seen
        self.fail("no matching message; saw %r" % seen)

    def helper_pids(self):
        out = subprocess.run(["pgrep", "-P", str(self.host.proc.pid), "-x", "thumbdeck-stt"],
                             capture_output=True, text=True).stdout.split()
        return [int(p) for p in out]

    def test_messages_reach_the_stream_and_a_dead_helper_is_replaced(self):
        self.assertIs(value(self.host.invoke("dictation_capability")), True)
        self.assertIsNone(value(self.host.invoke("stop_dictation")))  # nothing running: no spawn
        self.assertEqual(self.helper_pids(), [])

        self.assertIsNone(value(self.host.invoke("start_dictation")))
        seen = self.messages_until(lambda m: m.get("type") == "status" and m.get("state") == "ready")
        self.assertEqual(seen[-1]["state"], "ready")
        self.messages_until(lambda m: m.get("type") == "status" and m.get("state") == "stopped")
        [first] = self.helper_pids()

        os.kill(first, signal.SIGKILL)
        deadline = time.monotonic() + 10
        while self.helper_pids() and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)  # the relay sees the end of output and empties the slot
        self.assertIsNone(value(self.host.invoke("start_dictation")))
        self.messages_until(lambda m: m.get("type") == "status" and m.get("state") == "ready")
        [second] = self.helper_pids()
        self.assertNotEqual(first, second)


class SpeechModelsThroughTheDevHost(unittest.TestCase):
    """A catalogue of one tiny model whose archive a loopback server holds: the download runs on
    the user's command, its progress and end reach the event stream, and the choice is kept."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="td-devhost-models-")
        root = self.dir.name
        served = os.path.join(root, "served")
        os.makedirs(served)
        archive = os.path.join(served, "tiny.tar.bz2")
        with tarfile.open(archive, "w:bz2") as tar:
            for name, size in [("encoder.onnx", 40000), ("decoder.onnx", 3000),
                               ("joiner.onnx", 2000), ("tokens.txt", 30)]:
                data = os.urandom(size)
                info = tarfile.TarInfo("tiny/" + name)
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
        with open(archive, "rb") as f:
            data = f.read()
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=served)
        handler.log_message = lambda *args: None
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        port = self.server.server_address[1]
        files = [{"role": role, "name": role + (".txt" if role == "tokens" else ".onnx")}
                 for role in ("encoder", "decoder", "joiner", "tokens")]
        row = {"id": "tiny-zipformer", "name": "Tiny Zipformer", "language": "en",
               "kind": "transducer", "default": True,
               "url": "http://127.0.0.1:%d/tiny.tar.bz2" % port,
               "sha256": hashlib.sha256(data).hexdigest(), "archiveBytes": len(data),
               "unpackedBytes": 50000, "folder": "tiny", "license": "MIT",
               "licenseUrl": "https://example.org/LICENSE", "accuracy": "none",
               "note": "for tests", "files": files}
        other = dict(row, id="other-model", default=False)
        catalogue = os.path.join(root, "catalogue.json")
        with open(catalogue, "w") as f:
            json.dump({"version": 1, "hosts": [], "models": [row, other]}, f)
        env = dict(os.environ)
        env.update({"HOME": root, "XDG_DATA_HOME": os.path.join(root, "data"),
                    "THUMBDECK_DEVHOST_PORT": "0"})
        env.pop("DISPLAY", None)
        env.pop("THUMBDECK_MODEL_CATALOGUE", None)
        self.host = DevHost(env, ["--model-catalogue", catalogue])
        self.events = queue.Queue()
        self.host.events(self.events)
        time.sleep(0.5)  # the stream is subscribed before the first command

    def tearDown(self):
        self.host.close()
        self.server.shutdown()
        self.server.server_close()
        self.dir.cleanup()

    def records(self):
        return [as_dict(r) for r in value(self.host.invoke("list_speech_models"))]

    def test_a_download_reaches_ready_and_the_choice_is_kept(self):
        [first, second] = self.records()
        self.assertEqual((first["id"], first["state"], first["selected"]),
                         ("tiny-zipformer", "not-installed", True))

        self.assertIsNone(value(self.host.invoke("download_speech_model", {"id": "tiny-zipformer"})))
        states = []
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and (not states or states[-1] != "ready"):
            try:
                name, payload = self.events.get(timeout=deadline - time.monotonic())
            except queue.Empty:
                break
            if name == "speech-model:changed":
                self.assertEqual(payload["id"], "tiny-zipformer")
                states.append(payload["state"])
        self.assertEqual(states[0], "downloading")
        self.assertEqual(states[-1], "ready")
        [first, _] = self.records()
        self.assertEqual(first["downloadedBytes"], first["totalBytes"])
        self.assertIsNone(first["error"])
        folder = os.path.join(self.dir.name, "data", "dev.thumbdeck.Thumbdeck", "models",
                              "tiny-zipformer")
        self.assertEqual(sorted(os.listdir(folder)),
                         ["decoder.onnx", "encoder.onnx", "joiner.onnx", "thumbdeck-model.json",
                          "tokens.txt"])

        self.assertIsNone(value(self.host.invoke("select_speech_model", {"id": "other-model"})))
        self.assertEqual([r["selected"] for r in self.records()], [False, True])
        refused = dict(self.host.invoke("download_speech_model", {"id": "nope"}))
        self.assertEqual((refused["ok"], refused["error"]), (False, "Unknown speech model: nope"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
