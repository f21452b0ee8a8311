"""A "stop" that arrives while a capture is still starting ends that capture, on real audio: the
real helper and model, a private PulseAudio server whose virtual microphone then plays speech.
No recording stream may stay open after the stop, and nothing spoken afterwards may reach the
next capture's final.

Usage: stt_stop_test.py path/to/thumbdeck-stt
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stt_support import Helper, PulseServer, status  # noqa: E402

BINARY = None
# Cold helpers, each sent "start" and "stop" before it has even said "ready", as the page's
# permission check does. Before the fix about half of these pairs left the microphone open.
COLD_PAIRS = 4
# How long a capture that wrongly survived the stop is given to show itself.
SETTLE_SECONDS = 1.5


class StopWhileStarting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pulse = PulseServer().start()
        cls.tmp = tempfile.mkdtemp(prefix="td-stt-stop-")
        cls.speech = os.path.join(cls.tmp, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "140", "-w", cls.speech,
                        "please open the file and run the tests again"], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.pulse.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_stop_before_the_capture_starts_closes_the_microphone_for_good(self):
        for attempt in range(COLD_PAIRS):
            with self.subTest(attempt=attempt):
                helper = Helper(BINARY, self.pulse.env)
                try:
                    self.cold_pair_then_speech(helper)
                finally:
                    helper.kill()  # a helper that failed must not leave its stream to the next

    def cold_pair_then_speech(self, helper):
        helper.send("start\nstop\n")
        # Which recognizer the helper runs comes right after "ready"; it is no part of this.
        seen = [m for _, m in helper.until(lambda m: m["type"] == "final")
                if m["type"] != "recognizer"]
        if seen[1:2] == [{"type": "status", "state": "listening"}]:
            # The capture began before the stop was read: the stop ends it as usual.
            seen += [m for _, m in helper.until(status("stopped"))]
            self.assertEqual(seen[2:], [{"type": "final", "text": ""},
                                        {"type": "status", "state": "stopped"}])
        else:
            self.assertEqual(seen, [{"type": "status", "state": "ready"},
                                    {"type": "final", "text": ""}])
        time.sleep(SETTLE_SECONDS)
        self.assertEqual(self.pulse.sources_recorded_by("thumbdeck-stt"), [])
        self.assertTrue(helper.messages.empty(), "nothing after the stop's answer")

        # Speech while nobody listens is lost; the next capture hears only itself.
        self.pulse.play(self.speech)
        helper.send("start\n")
        self.assertEqual(helper.next()[1], {"type": "status", "state": "listening"})
        helper.send("stop\n")
        seen = [m for _, m in helper.until(status("stopped"))]
        self.assertEqual(seen, [{"type": "final", "text": ""},
                                {"type": "status", "state": "stopped"}])
        self.assertEqual(self.pulse.sources_recorded_by("thumbdeck-stt"), [])
        self.assertEqual(helper.close(), 0)
        self.assertEqual(helper.stderr, b"")

if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
