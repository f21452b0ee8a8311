"""The speech helper program through its pipes, without audio: the message framing, trimming,
ignored words, the ways it ends, and the failures it reports without an audio server or model.

Usage: stt_program_test.py path/to/thumbdeck-stt
"""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stt_support import Helper, of_type, status  # noqa: E402

BINARY = None


def environment(**extra):
    env = dict(os.environ)
    env["PULSE_SERVER"] = "unix:/nonexistent/thumbdeck-test/native"  # no audio server here
    env.pop("THUMBDECK_STT_MODEL_DIR", None)
    env.update(extra)
    return env


class HelperProgram(unittest.TestCase):
    def run_helper(self, **extra):
        helper = Helper(BINARY, environment(**extra))
        self.addCleanup(helper.kill)
        return helper

    def assert_ends_quietly(self, helper, code=0):
        self.assertEqual(helper.close(), code)
        _, message = helper.next(timeout=5)
        self.assertIsNone(message, "no output after the last answer")
        self.assertEqual(helper.stderr, b"")

    def test_ready_first_then_trimmed_words_and_ignored_ones(self):
        helper = self.run_helper()
        _, ready = helper.next()  # written before any input exists
        self.assertEqual(ready, {"type": "status", "state": "ready"})
        self.assertEqual(helper.raw_lines[0], b'{"type":"status","state":"ready"}\n')
        _, recognizer = helper.next()  # then which recognizer it runs: the basic one here
        self.assertEqual(recognizer, {"type": "recognizer", "model": "pocketsphinx"})

        helper.send("Start\n\nbogus\n")
        time.sleep(0.5)  # a start taken here would answer "error" at once (no audio server)
        helper.send("  stop \r\n")
        _, answer = helper.next()
        self.assertEqual(answer, {"type": "final", "text": ""})
        self.assert_ends_quietly(helper)  # end of input: exit 0, nothing more

    def test_no_audio_server_is_an_engine_failure_and_the_helper_stays(self):
        helper = self.run_helper()
        helper.until(of_type("recognizer"))
        for _ in range(2):
            helper.send(" start\t\n")
            seen = [m for _, m in helper.until(status("stopped"))]
            self.assertEqual(len(seen), 2, seen)
            self.assertEqual(seen[0]["type"], "error")
            self.assertTrue(seen[0]["message"].startswith("audio engine failed: "), seen[0])
            self.assertGreater(len(seen[0]["message"]), len("audio engine failed: "))
        helper.send("stop\n")
        self.assertEqual(helper.next()[1], {"type": "final", "text": ""})
        helper.send("quit\nstop\n")  # quit ends it at once: the stop after it is never answered
        self.assertEqual(helper.proc.wait(timeout=30), 0)
        self.assert_ends_quietly(helper)

    def test_quit_and_end_of_input_never_overtake_an_earlier_stop(self):
        # The end of input and "quit" come through the same queue as the words before them: the
        # helper answers the stop before it ends, on every run, whatever the threads' timing.
        # Without a model the helper starts at once, so the loop stays short.
        expected = (b'{"type":"status","state":"ready"}\n'
                    b'{"type":"recognizer","model":"pocketsphinx"}\n{"type":"final","text":""}\n')
        runs = {}
        for words in ("stop\nquit\n", "stop\n", "stop\nquit\nstop\n"):
            for _ in range(200):
                done = subprocess.run([BINARY], input=words.encode(), capture_output=True,
                                      env=environment(THUMBDECK_STT_MODEL_DIR="/nonexistent"),
                                      timeout=30)
                outcome = (done.returncode, done.stdout, done.stderr)
                runs.setdefault(words, {}).setdefault(outcome, 0)
                runs[words][outcome] += 1
        for words, outcomes in runs.items():
            self.assertEqual(outcomes, {(0, expected, b""): 200}, words)

    def test_missing_model_is_unavailable(self):
        helper = self.run_helper(THUMBDECK_STT_MODEL_DIR="/nonexistent/model")
        helper.until(of_type("recognizer"))
        helper.send("start\n")
        self.assertEqual(helper.next()[1], {"type": "status", "state": "unavailable"})
        helper.send("start\n")
        self.assertEqual(helper.next()[1], {"type": "status", "state": "unavailable"})
        self.assert_ends_quietly(helper)

    def test_every_line_is_one_json_object_with_two_string_keys(self):
        helper = self.run_helper()
        helper.send("stop\nstart\n")
        helper.until(status("stopped"))
        self.assert_ends_quietly(helper)
        for line in helper.raw_lines:
            self.assertTrue(line.endswith(b"\n") and line.count(b"\n") == 1, line)
            message = json.loads(line)
            self.assertEqual(len(message), 2, line)
            self.assertTrue(all(isinstance(v, str) for v in message.values()), line)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
