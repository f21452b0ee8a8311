"""The speech helper program reading a line of any length: a line far beyond the limit is read
to its end and dropped with one "error" message, the helper's peak memory stays where it was,
and the captures after it work as usual (a private PulseAudio server with a silent virtual
microphone).

Usage: stt_long_line_test.py path/to/thumbdeck-stt
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stt_support import Helper, PulseServer, of_type, status  # noqa: E402

BINARY = None
LONG_LINE_BYTES = 50 * 1024 * 1024
# The helper may keep a few buffers of the line at once; holding the line itself is 50 MB.
MAX_PEAK_GROWTH_KB = 8 * 1024


def peak_memory_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM for %d" % pid)


class LongLine(unittest.TestCase):
    def test_a_50_mb_line_is_dropped_without_growing_memory(self):
        with PulseServer() as pulse:
            helper = Helper(BINARY, pulse.env)
            self.addCleanup(helper.kill)
            helper.until(status("ready"))
            helper.until(of_type("recognizer"))  # which recognizer it runs, right after ready

            def start_and_stop():
                helper.send("start\n")
                self.assertEqual(helper.next()[1], {"type": "status", "state": "listening"})
                helper.send("stop\n")
                seen = [m for _, m in helper.until(status("stopped"))]
                self.assertEqual(seen, [{"type": "final", "text": ""},
                                        {"type": "status", "state": "stopped"}])

            # The model loads in the background; the first final comes once it has, so the peak
            # measured next holds the model and everything a capture allocates.
            start_and_stop()
            before = peak_memory_kb(helper.proc.pid)
            # Starts with a command word, which must not count: the whole line is dropped.
            helper.send("start" + "x" * (LONG_LINE_BYTES - len("start")) + "\n")
            self.assertEqual(helper.next()[1], {
                "type": "error", "message": "input line longer than 4096 bytes ignored"})
            start_and_stop()
            growth = peak_memory_kb(helper.proc.pid) - before
            self.assertLess(growth, MAX_PEAK_GROWTH_KB, "peak memory grew by %d KB" % growth)

            # A long last line without a line break, then the end of input: the error, the exit.
            helper.send("y" * 5000)
            self.assertEqual(helper.close(), 0)
            self.assertEqual(helper.next(timeout=5)[1]["type"], "error")
            self.assertIsNone(helper.next(timeout=5)[1])
            self.assertEqual(helper.stderr, b"")

if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
