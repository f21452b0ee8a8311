"""The speech helper on real audio: a private PulseAudio server whose virtual microphone plays a
human recording from pocketsphinx-testdata (and an espeak-ng phrase, for the plumbing only),
recognised by the real helper with the real model. Asserts the message sequence and a loose
accuracy bound, never timings.

Usage: stt_audio_test.py path/to/thumbdeck-stt
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stt_support import (Helper, PulseServer, librivox_recordings, of_type, status,  # noqa: E402
                         word_errors)

BINARY = None
# Played once the helper listens: the longest recording (21 words), so one unlucky word moves the
# rate little. The bound is loose on purpose: the model gets about a third of these words wrong,
# a broken capture path (wrong rate or format, lost fragments) nearly all of them.
RECORDING = "sense_and_sensibility_01_austen_64kb-0870"
MAX_WORD_ERROR_RATE = 0.6


class RealAudio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pulse = PulseServer().start()

    @classmethod
    def tearDownClass(cls):
        cls.pulse.stop()

    def helper(self, pulse=None, env=None):
        helper = Helper(BINARY, env or (pulse or self.pulse).env)
        self.addCleanup(helper.kill)
        helper.until(status("ready"))
        return helper

    def warm_up(self, helper):
        """A first, empty capture: its final arrives once the model has loaded, so the next
        capture is decoded while it is spoken (the first one's audio waits for the model)."""
        helper.send("start\n")
        helper.until(status("listening"))
        helper.send("stop\n")
        seen = [m for _, m in helper.until(status("stopped"))]
        self.assertEqual(seen[-2]["type"], "final", seen)

    def dictate(self, wav):
        """start, play, stop: the messages from "listening" on."""
        helper = self.helper()
        self.warm_up(helper)
        helper.send("start\n")
        listening = helper.until(lambda m: m["type"] != "partial")
        self.assertEqual(listening[-1][1], {"type": "status", "state": "listening"})
        self.pulse.play(wav)
        time.sleep(0.5)  # the tail of the recording is still on its way through the server
        helper.send("stop\n")
        seen = [m for _, m in helper.until(status("stopped"))]
        self.assertEqual(helper.close(), 0)
        self.assertEqual(helper.stderr, b"")
        return seen

    def assert_capture_sequence(self, seen):
        kinds = [m["type"] for m in seen]
        self.assertGreaterEqual(kinds.count("partial"), 1, seen)
        self.assertEqual(kinds[-2:], ["final", "status"], seen)
        self.assertEqual(kinds.count("final"), 1, seen)
        self.assertEqual(set(kinds[:-2]), {"partial"}, seen)
        final = seen[-2]["text"]
        self.assertNotEqual(final.strip(), "", seen)
        return final

    def test_human_recording_is_recognised(self):
        wav, reference = next((w, r) for w, r in librivox_recordings() if RECORDING in w)
        final = self.assert_capture_sequence(self.dictate(wav))
        rate = word_errors(reference, final.split()) / len(reference)
        print("\nreference: %s\nrecognised: %s\nword error rate: %.2f"
              % (" ".join(reference), final, rate))
        self.assertLessEqual(rate, MAX_WORD_ERROR_RATE, final)

    def test_synthetic_phrase_goes_through(self):
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, "phrase.wav")
            subprocess.run(["espeak-ng", "-v", "en-us", "-s", "140", "-w", wav,
                            "please open the file and run the tests again"], check=True)
            self.assert_capture_sequence(self.dictate(wav))

    def test_quit_while_capturing_ends_at_once_without_output(self):
        helper = self.helper()
        helper.send("start\n")
        helper.until(status("listening"))
        helper.send("quit\n")
        self.assertEqual(helper.proc.wait(timeout=30), 0)
        self.assertEqual(helper.close(), 0)
        self.assertIsNone(helper.next(timeout=5)[1])
        self.assertEqual(helper.stderr, b"")

    def test_stop_returns_when_the_source_delivers_nothing(self):
        helper = self.helper(env=self.pulse.add_silent_source())
        helper.send("start\n")
        helper.until(status("listening"))
        self.assertEqual(self.pulse.sources_recorded_by("thumbdeck-stt"), ["silent"])
        time.sleep(0.5)  # capturing from a source that has nothing to give
        helper.send("stop\n")
        seen = [m for _, m in helper.until(status("stopped"))]
        self.assertEqual(seen, [{"type": "final", "text": ""},
                                {"type": "status", "state": "stopped"}])
        self.assertEqual(helper.close(), 0)
        self.assertEqual(helper.stderr, b"")

    def test_quit_or_end_of_input_after_stop_waits_for_the_final(self):
        # The recognizer is still finishing when the helper is told to end: the final and
        # "stopped" of that capture come first, then the exit.
        for ending in ("stop\nquit\n", "stop\n"):
            with self.subTest(ending=ending):
                helper = self.helper(env=self.pulse.add_silent_source("silent" + str(len(ending))))
                helper.send("start\n")
                helper.until(status("listening"))
                helper.send(ending)
                self.assertEqual(helper.close(), 0)
                seen = []
                while True:
                    message = helper.next(timeout=5)[1]
                    if message is None:
                        break
                    seen.append(message)
                self.assertEqual(seen, [{"type": "final", "text": ""},
                                        {"type": "status", "state": "stopped"}])
                self.assertEqual(helper.stderr, b"")

    def test_audio_server_going_away_ends_the_capture(self):
        with PulseServer() as pulse:
            helper = self.helper(pulse)
            helper.send("start\n")
            helper.until(status("listening"))
            pulse.kill()
            seen = [m for _, m in helper.until(status("stopped"))]
            errors = [m for m in seen if m["type"] == "error"]
            self.assertEqual(len(errors), 1, seen)
            self.assertTrue(errors[0]["message"].startswith("audio engine failed: "), seen)
            helper.send("stop\n")  # nothing left to stop, and nothing hangs
            self.assertEqual(helper.until(of_type("final"))[-1][1], {"type": "final", "text": ""})
            self.assertEqual(helper.close(), 0)
            self.assertEqual(helper.stderr, b"")


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
