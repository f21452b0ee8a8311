"""The speech helper's neural recognizer through the real helper, its line protocol and a
private PulseAudio server: tiny generated models of both kinds (random weights, so the text is
meaningless but the same on every run) decode speech from espeak-ng, resampled by `sox -D` (no
dither) and fed through a pipe source, so the helper records exactly those samples; and damaged
models end in a clear error and the basic recognizer, never in a crash.

Usage: stt_neural_test.py path/to/thumbdeck-stt
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from stt_support import Helper, PulseServer, of_type, status  # noqa: E402

BINARY = None
GENERATOR = os.path.join(HERE, "models", "make_tiny_models.py")
PHRASE = "please open the file and run the tests again"
MOONSHINE_ID = "sherpa-onnx-moonshine-base-en-int8"
TRANSDUCER_ID = "sherpa-onnx-streaming-zipformer-en-2023-06-26"
# The finals of the generated models for the phrase, with the pinned sherpa-onnx (1.13.4).
GOLDEN = {
    "moonshine": "two twoed the it it it it to it code code code code as it a it a to a",
    "transducer": "a go a say go going goer a a in go is and say say go say say",
}


def make_model(kind, folder, managed_id=None):
    command = ["/usr/bin/python3", GENERATOR, kind, folder]
    if managed_id:
        command += ["--managed", managed_id]
    subprocess.run(command, check=True)
    return folder


def make_speech(folder):
    """The phrase as raw 16 kHz mono s16le samples."""
    wav = os.path.join(folder, "phrase.wav")
    raw = os.path.join(folder, "phrase.raw")
    subprocess.run(["espeak-ng", "-v", "en-us", "-s", "140", "-w", wav, PHRASE], check=True)
    subprocess.run(["sox", "-D", wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                    "-t", "raw", raw], check=True)
    with open(raw, "rb") as f:
        return f.read()


def set_metadata(path, drop=None, change=None):
    """Rewrites an ONNX file without the metadata key `drop`, or with `change` = (key, value)."""
    script = (
        "import onnx, sys\n"
        "m = onnx.load(sys.argv[1])\n"
        "keep = [(p.key, p.value) for p in m.metadata_props if p.key != sys.argv[2]]\n"
        "if sys.argv[3]: keep = [(k, sys.argv[4] if k == sys.argv[3] else v) for k, v in keep]\n"
        "del m.metadata_props[:]\n"
        "for k, v in keep:\n"
        "    e = m.metadata_props.add(); e.key = k; e.value = v\n"
        "onnx.save(m, sys.argv[1])\n")
    key, value = change or ("", "")
    subprocess.run(["/usr/bin/python3", "-c", script, path, drop or "", key, value], check=True)


def replace_graph_with_unknown_op(path):
    """A whole, well-formed ONNX file whose graph no runtime can build: it passes every check
    the helper makes without the library, and ends the process that loads it."""
    script = (
        "import onnx, sys\n"
        "from onnx import helper, TensorProto\n"
        "m = onnx.load(sys.argv[1])\n"
        "m.graph.node.append(helper.make_node('NoSuchOperator', [m.graph.input[0].name], ['x']))\n"
        "onnx.save(m, sys.argv[1])\n")
    subprocess.run(["/usr/bin/python3", "-c", script, path], check=True)


class NeuralRecognizer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="td-neural-")
        cls.pulse = PulseServer().start()
        cls.speech = make_speech(cls.tmp)
        cls.models = {
            ("moonshine", "managed"): make_model("moonshine", cls.path("ms-managed"), MOONSHINE_ID),
            ("moonshine", "custom"): make_model("moonshine", cls.path("ms-custom")),
            ("transducer", "managed"): make_model("transducer", cls.path("tr-managed"),
                                                  TRANSDUCER_ID),
            ("transducer", "custom"): make_model("transducer", cls.path("tr-custom")),
        }
        # The same transducer writing upper-case words, as the LibriSpeech-trained ones do: the
        # helper gives them in lower case, so the golden final is the same.
        shouting = make_model("transducer", cls.path("tr-shouting"))
        tokens = os.path.join(shouting, "tokens.txt")
        with open(tokens, encoding="utf-8") as f:
            lines = f.read().splitlines()
        with open(tokens, "w", encoding="utf-8") as f:
            for line in lines:  # the special tokens (<blk>, <unk>, ...) keep their names
                f.write((line if line.startswith("<") else line.upper()) + "\n")
        cls.models[("transducer", "custom shouting")] = shouting

    @classmethod
    def tearDownClass(cls):
        cls.pulse.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.tmp, name)

    def helper(self, source, model_dir):
        """The helper recording from a fresh pipe source, given `model_dir` as the app gives a
        managed folder ("managed") or as $THUMBDECK_STT_MODEL_DIR ("custom")."""
        name = "pipe%d" % len(os.listdir(self.pulse.dir))
        env = self.pulse.add_silent_source(name)
        fifo = os.path.join(self.pulse.dir, name + ".fifo")
        args = ()
        if source == "managed":
            args = ("--model", model_dir)
        else:
            env["THUMBDECK_STT_MODEL_DIR"] = model_dir
        helper = Helper(BINARY, env, args)
        self.addCleanup(helper.kill)
        return helper, fifo

    def feed(self, fifo, data):
        """Writes `data` into the pipe source at about the speed of speech."""
        with open(fifo, "wb") as f:
            step = 3200  # 100 ms
            for i in range(0, len(data), step):
                f.write(data[i:i + step])
                f.flush()
                time.sleep(0.1)

    def messages_until_stopped(self, helper):
        return [m for _, m in helper.until(status("stopped"))]

    def dictate(self, helper, fifo, ending="stop\n"):
        """start at once (the model is still loading), speak, then `ending`, then the end of
        input: every message after "ready", to the end of the output."""
        seen = [m for _, m in helper.until(status("ready"))][1:]
        helper.send("start\n")
        seen += [m for _, m in helper.until(status("listening"))]
        self.feed(fifo, self.speech)
        time.sleep(1.0)  # the last fragments on their way through the server
        helper.send(ending)
        if "quit" not in ending:
            # The helper waits a few seconds at most for a final when told to end; a loaded
            # machine can take longer to start the basic recognizer.
            seen += self.messages_until_stopped(helper)
        self.assertEqual(helper.close(), 0)
        while True:
            message = helper.next(timeout=30)[1]
            if message is None:
                break
            seen.append(message)
        self.assertEqual(helper.stderr, b"")
        return seen

    def test_speech_is_decoded_by_each_kind_of_model(self):
        # "quit" (or the end of input) right after "stop" waits for the final of the capture
        # the stop ended: the decode at the end of a Moonshine capture is the longest wait.
        endings = {"managed": "stop\n", "custom": "stop\nquit\n", "custom shouting": "stop\n"}
        for (kind, source), folder in sorted(self.models.items()):
            with self.subTest(kind=kind, source=source):
                helper, fifo = self.helper(source, folder)
                seen = self.dictate(helper, fifo, endings[source])
                label = "custom" if source.startswith("custom") else (
                    MOONSHINE_ID if kind == "moonshine" else TRANSDUCER_ID)
                self.assertEqual(seen[0], {"type": "recognizer", "model": label}, seen)
                kinds = [m["type"] for m in seen]
                self.assertEqual(kinds.count("recognizer"), 1, seen)
                self.assertNotIn("error", kinds, seen)
                after = kinds[kinds.index("status"):]
                self.assertEqual(after[0], "status")
                self.assertGreaterEqual(after.count("partial"), 1, seen)
                self.assertEqual(after[-2:], ["final", "status"], seen)
                final = seen[-2]["text"]
                self.assertEqual(final, GOLDEN[kind], seen)

    def damaged_copy(self, kind, source, name, damage):
        folder = self.path("damaged-%s" % name)
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(self.models[(kind, source)], folder, symlinks=True)
        damage(folder)
        return folder

    def test_damaged_models_give_an_error_and_the_basic_recognizer(self):
        encoder = "encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx"
        decoder = "decoder-epoch-99-avg-1-chunk-16-left-128.onnx"

        def remove(name):
            return lambda d: os.remove(os.path.join(d, name))

        def truncate(name):
            def cut(d):
                path = os.path.join(d, name)
                with open(path, "r+b") as f:
                    f.truncate(os.path.getsize(path) * 2 // 3)
            return cut

        def flip_byte(name):
            def flip(d):
                path = os.path.join(d, name)
                with open(path, "r+b") as f:
                    data = bytearray(f.read())
                    data[len(data) // 2] ^= 0xff
                    f.seek(0)
                    f.write(data)
            return flip

        def link(name):
            def swap(d):
                path = os.path.join(d, name)
                os.rename(path, path + ".real")
                os.symlink(path + ".real", path)
            return swap

        cases = [
            # (kind, source, damage, a piece of the error)
            ("transducer", "custom", remove(encoder), "encoder*.onnx is missing"),
            ("transducer", "custom", remove("tokens.txt"), "tokens.txt is missing"),
            ("transducer", "custom", truncate(encoder), encoder),
            ("moonshine", "custom", truncate("encode.int8.onnx"), "encode.int8.onnx"),
            ("transducer", "custom", lambda d: set_metadata(os.path.join(d, encoder), drop="T"),
             'lacks the metadata "T"'),
            ("transducer", "custom",
             lambda d: set_metadata(os.path.join(d, decoder), drop="vocab_size"),
             'lacks the metadata "vocab_size"'),
            ("transducer", "custom",
             lambda d: set_metadata(os.path.join(d, encoder), drop="model_type"),
             'lacks the metadata "model_type"'),
            ("moonshine", "custom",
             lambda d: replace_graph_with_unknown_op(os.path.join(d, "encode.int8.onnx")),
             "loading it ended the process"),
            ("moonshine", "managed", flip_byte("cached_decode.int8.onnx"),
             "does not match its checksum"),
            ("transducer", "managed", truncate(encoder), "bytes instead of"),
            ("moonshine", "managed", remove("tokens.txt"), "tokens.txt is missing"),
            ("moonshine", "managed", link("preprocess.onnx"),
             "preprocess.onnx is not a regular file (it is a link)"),
        ]
        for number, (kind, source, damage, expected) in enumerate(cases):
            with self.subTest(kind=kind, source=source, expected=expected):
                folder = self.damaged_copy(kind, source, str(number), damage)
                helper, _ = self.helper(source, folder)
                helper.until(status("ready"))
                seen = [m for _, m in helper.until(
                    lambda m: m == {"type": "recognizer", "model": "pocketsphinx"}, timeout=120)]
                kinds = [m["type"] for m in seen]
                self.assertEqual(kinds, ["recognizer", "error", "recognizer"], seen)
                self.assertIn(expected, seen[1]["message"], seen)
                self.assertIn(folder if source == "custom" else "speech model",
                              seen[1]["message"], seen)
                self.assertEqual(helper.close(), 0)
                self.assertEqual(helper.stderr, b"")

    def test_a_capture_waiting_for_a_model_that_fails_goes_to_the_basic_recognizer(self):
        # Started before the trial load fails: its audio is kept and decoded by PocketSphinx.
        folder = self.damaged_copy(
            "moonshine", "custom", "waiting",
            lambda d: replace_graph_with_unknown_op(os.path.join(d, "encode.int8.onnx")))
        helper, fifo = self.helper("custom", folder)
        seen = self.dictate(helper, fifo)
        kinds = [m["type"] for m in seen]
        self.assertEqual(kinds[:1], ["recognizer"], seen)
        self.assertIn("error", kinds, seen)
        self.assertEqual(seen[kinds.index("error") + 1],
                         {"type": "recognizer", "model": "pocketsphinx"}, seen)
        self.assertEqual(kinds[-2:], ["final", "status"], seen)
        self.assertNotEqual(seen[-2]["text"], "", seen)  # PocketSphinx heard the phrase


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
