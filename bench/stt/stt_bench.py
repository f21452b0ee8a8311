#!/usr/bin/env python3
"""Speech helper benchmark on real audio through a private PulseAudio server (the test's virtual
microphone): word error rate on the human recordings of pocketsphinx-testdata, stop -> "final",
first "partial" after the speech starts, the helper's resident memory (idle with the model
loaded, and after the session) and its real-time factor (helper CPU seconds per second of audio,
capture included).

Usage: bench/stt/stt_bench.py build/bin/thumbdeck-stt [--rounds N] [--cards]
                                                      [--model DIR | --generated]
The recognizer is the helper's own choice: PocketSphinx, or the model named by
$THUMBDECK_STT_MODEL_DIR (a real neural model in its publisher's layout, e.g. the extracted
sherpa-onnx-moonshine-base-en-int8), or --model (a folder the app manages). --generated runs the
tests' tiny generated models of both kinds instead: the helper's own overhead per decode and its
memory, without a real model. Each round dictates every recording once, in one helper, as a user
would in one session.
"""

import argparse
import array
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "stt"))
from stt_support import (Helper, PulseServer, librivox_recordings, of_type,  # noqa: E402
                         recordings, status, word_errors)

GENERATOR = os.path.join(HERE, "..", "..", "tests", "stt", "models", "make_tiny_models.py")


def card_recordings():
    return recordings("cards", "cards.transcription")


def audio_facts(path):
    """(duration in seconds, offset of the first speech in seconds): the first 10 ms frame whose
    level passes a fifth of the loudest frame's."""
    with wave.open(path) as w:
        rate = w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    frame = rate // 100
    levels = [max((abs(s) for s in samples[i:i + frame]), default=0)
              for i in range(0, len(samples), frame)]
    loudest = max(levels) or 1
    onset = next(i for i, level in enumerate(levels) if level >= loudest / 5)
    return len(samples) / rate, onset / 100.0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory_kib(pid):
    facts = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                facts[key] = int(value.split()[0])
    return facts


def dictate(helper, pulse, wav):
    helper.send("start\n")
    helper.until(status("listening"))
    duration, onset = audio_facts(wav)
    played = {}

    def play():
        played["at"] = time.monotonic()
        pulse.play(wav)

    player = threading.Thread(target=play)
    player.start()
    player.join()
    time.sleep(0.3)  # the recording's tail through the server
    stop_at = time.monotonic()  # before the write: the answer can be timed before it returns
    helper.send("stop\n")
    seen = helper.until(status("stopped"))
    partial_times = [at for at, m in seen if m and m["type"] == "partial"]
    finals = [(at, m["text"]) for at, m in seen if m and m["type"] == "final"]
    final_at, text = finals[0] if finals else (None, "")
    speech_at = played["at"] + onset
    return {
        "duration": duration,
        "text": text,
        "stop_to_final_ms": (final_at - stop_at) * 1000 if final_at else None,
        "first_partial_ms": (partial_times[0] - speech_at) * 1000 if partial_times else None,
        "partials": len(partial_times),
    }


def session(binary, pulse, recordings, rounds, env=None, args=(), score=True):
    """One helper dictating every recording `rounds` times; prints one line a recording and the
    summary."""
    helper = Helper(binary, env or pulse.env, args)
    try:
        helper.until(status("ready"))
        told = helper.until(of_type("recognizer"))
        print("recognizer            %s" % told[-1][1]["model"])
        t0 = time.monotonic()
        helper.send("start\n")  # warm-up: the model loads while this first capture runs
        helper.until(status("listening"))
        helper.send("stop\n")
        warm_up = [m for _, m in helper.until(status("stopped"), timeout=300)]
        print("model ready %.0f ms after the first start" % ((time.monotonic() - t0) * 1000))
        for m in warm_up:
            if m["type"] in ("error", "recognizer"):
                print("  %s" % json.dumps(m))
        idle = memory_kib(helper.proc.pid)
        cpu_before = cpu_seconds(helper.proc.pid)
        audio = 0.0
        errors = references = 0
        finals, partials = [], []
        for _ in range(rounds):
            for wav, reference in recordings:
                r = dictate(helper, pulse, wav)
                audio += r["duration"]
                errors += word_errors(reference, r["text"].split())
                references += len(reference)
                if r["stop_to_final_ms"] is not None:
                    finals.append(r["stop_to_final_ms"])
                if r["first_partial_ms"] is not None:
                    partials.append(r["first_partial_ms"])
                print("%-48s final %6s ms  first partial %6s ms  %s" % (
                    os.path.basename(wav),
                    "%.0f" % r["stop_to_final_ms"] if r["stop_to_final_ms"] else "-",
                    "%.0f" % r["first_partial_ms"] if r["first_partial_ms"] else "-",
                    r["text"] if score else "(%d words)" % len(r["text"].split())))
        cpu = cpu_seconds(helper.proc.pid) - cpu_before
        memory = memory_kib(helper.proc.pid)
    finally:
        helper.kill()

    def median(values):
        return "%.0f ms" % statistics.median(values) if values else "-"

    print()
    if score:
        print("word error rate       %.1f %% (%d errors / %d words)"
              % (100.0 * errors / references, errors, references))
    print("stop -> final         median %s, max %s" % (median(finals),
                                                        "%.0f ms" % max(finals) if finals else "-"))
    print("first partial         median %s after the speech starts" % median(partials))
    print("resident memory       %.0f MB idle with the model loaded, %.0f MB after (peak %.0f MB)"
          % (idle["VmRSS"] / 1024, memory["VmRSS"] / 1024, memory["VmHWM"] / 1024))
    print("real-time factor      %.2f (%.1f s CPU for %.1f s of audio)" % (cpu / audio, cpu, audio))
    print("load average          %s" % " ".join("%.1f" % x for x in os.getloadavg()))


def generated_sessions(binary, pulse, recordings, rounds):
    """The helper on the tests' tiny generated models (random weights, so no word error rate):
    the model's own work is next to nothing, so stop -> final, the CPU per second of audio and
    the memory are the helper's own overhead around the library (capture, buffering, decode
    calls, messages) and the library's fixed cost."""
    with tempfile.TemporaryDirectory(prefix="td-stt-bench-") as tmp:
        for kind, model_id in (("moonshine", "sherpa-onnx-moonshine-base-en-int8"),
                               ("transducer", "sherpa-onnx-streaming-zipformer-en-2023-06-26")):
            folder = os.path.join(tmp, kind)
            subprocess.run(["/usr/bin/python3", GENERATOR, kind, folder, "--managed", model_id],
                           check=True)
            env = dict(pulse.env)
            env.pop("THUMBDECK_STT_MODEL_DIR", None)
            print("\n== generated %s model" % kind)
            session(binary, pulse, recordings, rounds, env, ("--model", folder), score=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--cards", action="store_true", help="also the card-game recordings")
    parser.add_argument("--model", metavar="DIR",
                        help="a model folder as the app manages it (with its manifest)")
    parser.add_argument("--generated", action="store_true",
                        help="the helper's own overhead and memory on tiny generated models")
    args = parser.parse_args()

    recordings = librivox_recordings() + (card_recordings() if args.cards else [])
    with PulseServer() as pulse:
        if args.generated:
            generated_sessions(args.binary, pulse, recordings, args.rounds)
            return
        session(args.binary, pulse, recordings, args.rounds,
                args=("--model", args.model) if args.model else ())


if __name__ == "__main__":
    main()
