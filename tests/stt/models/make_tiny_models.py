#!/usr/bin/python3
"""Writes tiny speech models with random weights for the speech helper's tests.

The models have the inputs, outputs and metadata sherpa-onnx expects of a streaming Zipformer2
transducer and of a Moonshine (v1) model, and weights drawn from a fixed seed, so every run
writes the same bytes. They load in a fraction of a second and turn any audio into the same
meaningless text on every run, which is what a test of the helper needs: real loading, real
decoding, a golden final.

    /usr/bin/python3 make_tiny_models.py transducer DIR [--managed ID]
    /usr/bin/python3 make_tiny_models.py moonshine DIR [--managed ID]

Without --managed, DIR receives the files as the publisher's archive has them once extracted
(a folder for THUMBDECK_STT_MODEL_DIR). With --managed ID, DIR also receives the manifest
"thumbdeck-model.json" the app writes after a verified download (each file's role, size,
SHA-256 and modification time), as a model folder in the app's data folder has it.

Needs Debian's python3-onnx and python3-numpy, which install for /usr/bin/python3.
"""

import argparse
import hashlib
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
IR_VERSION = 8
SEED = 20231217

# The publisher's file names (sherpa-onnx-streaming-zipformer-en-2023-06-26, int8 variant, and
# sherpa-onnx-moonshine-*-en-int8), with the role each plays for the recognizer.
TRANSDUCER_FILES = {
    "encoder": "encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx",
    "decoder": "decoder-epoch-99-avg-1-chunk-16-left-128.onnx",
    "joiner": "joiner-epoch-99-avg-1-chunk-16-left-128.int8.onnx",
    "tokens": "tokens.txt",
}
MOONSHINE_FILES = {
    "preprocessor": "preprocess.onnx",
    "encoder": "encode.int8.onnx",
    "uncachedDecoder": "uncached_decode.int8.onnx",
    "cachedDecoder": "cached_decode.int8.onnx",
    "tokens": "tokens.txt",
}

# Word pieces for the random text; the first ids are the models' special tokens.
PIECES = ["▁the", "▁a", "▁to", "▁of", "▁and", "▁in", "▁is", "▁it", "▁that", "▁on",
          "▁you", "▁for", "▁with", "▁as", "▁this", "▁be", "s", "ing", "ed", "er",
          "▁go", "▁say", "▁make", "▁code", "▁run", "▁test", "ly", "▁one", "▁two"]


def tensor(rng, name, shape, scale=1.0):
    data = (rng.standard_normal(shape) * scale).astype(np.float32)
    return numpy_helper.from_array(data, name)


def value(name, elem_type, shape):
    return helper.make_tensor_value_info(name, elem_type, shape)


def scalar(name, number):
    return numpy_helper.from_array(np.array(number, dtype=np.float32), name)


def ints(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.int64), name)


def model_bytes(graph, metadata=None):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="thumbdeck-tests")
    model.ir_version = IR_VERSION
    for key, text in (metadata or {}).items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = text
    onnx.checker.check_model(model)
    return model.SerializeToString()


# --- Streaming Zipformer2 transducer ------------------------------------------------------------

FEATURE_DIM = 80
ZIP_DIM = 8  # encoder_dims; the non-linear attention cache is 3/4 of it
ZIP_LEFT_CONTEXT = 4
ZIP_HEAD_DIM = 2
ZIP_KERNEL = 3
JOIN_DIM = 24
DECODE_CHUNK_LEN = 32
CHUNK_FRAMES = DECODE_CHUNK_LEN + 7  # "T": the frames the encoder takes per chunk
CONTEXT_SIZE = 2
BLANK_BIAS = 4.0
BLANK_LOUDNESS_WEIGHT = 5.0
TRANSDUCER_TOKENS = ["<blk>", "<sos/eos>", "<unk>"] + PIECES


def transducer_encoder(rng):
    # Inputs by position: features, then one layer's six caches, then the embedding cache and
    # the processed frame count. Outputs: encoder_out, then the caches again (passed through).
    key_dim = ZIP_HEAD_DIM
    nonlin = 3 * ZIP_DIM // 4
    embed_dim = (((FEATURE_DIM - 1) // 2) - 1) // 2
    states = [
        ("cached_key_0", TensorProto.FLOAT, [ZIP_LEFT_CONTEXT, "N", key_dim]),
        ("cached_nonlin_attn_0", TensorProto.FLOAT, [1, "N", ZIP_LEFT_CONTEXT, nonlin]),
        ("cached_val1_0", TensorProto.FLOAT, [ZIP_LEFT_CONTEXT, "N", ZIP_HEAD_DIM]),
        ("cached_val2_0", TensorProto.FLOAT, [ZIP_LEFT_CONTEXT, "N", ZIP_HEAD_DIM]),
        ("cached_conv1_0", TensorProto.FLOAT, ["N", ZIP_DIM, ZIP_KERNEL // 2]),
        ("cached_conv2_0", TensorProto.FLOAT, ["N", ZIP_DIM, ZIP_KERNEL // 2]),
        ("embed_states", TensorProto.FLOAT, ["N", 128, 3, embed_dim]),
        ("processed_lens", TensorProto.INT64, ["N"]),
    ]
    nodes = [
        # Every second frame of the chunk's first decode_chunk_len frames, as the real
        # encoder's subsampling keeps, projected to the joiner's dimension. The first output
        # dimension is the frame's loudness (near -1 for silence, near 1 for speech), which
        # the joiner turns into blanks, so silence adds no text.
        helper.make_node("Slice", ["x", "starts", "ends", "axes", "steps"], ["sub"]),
        helper.make_node("ReduceMean", ["sub"], ["level"], axes=[2], keepdims=1),
        helper.make_node("Add", ["level", "level_offset"], ["shifted_level"]),
        helper.make_node("Mul", ["shifted_level", "level_scale"], ["scaled_level"]),
        helper.make_node("Tanh", ["scaled_level"], ["loudness"]),
        helper.make_node("MatMul", ["sub", "w_enc"], ["proj"]),
        helper.make_node("Tanh", ["proj"], ["content"]),
        helper.make_node("Concat", ["loudness", "content"], ["encoder_out"], axis=2),
    ]
    for name, _, _ in states:
        nodes.append(helper.make_node("Identity", [name], ["new_" + name]))
    graph = helper.make_graph(
        nodes, "encoder",
        [value("x", TensorProto.FLOAT, ["N", CHUNK_FRAMES, FEATURE_DIM])] +
        [value(name, kind, shape) for name, kind, shape in states],
        [value("encoder_out", TensorProto.FLOAT, ["N", DECODE_CHUNK_LEN // 2, JOIN_DIM])] +
        [value("new_" + name, kind, shape) for name, kind, shape in states],
        initializer=[ints("starts", [0]), ints("ends", [DECODE_CHUNK_LEN]), ints("axes", [1]),
                     ints("steps", [2]), scalar("level_offset", 10.0),
                     scalar("level_scale", 0.5),
                     tensor(rng, "w_enc", [FEATURE_DIM, JOIN_DIM - 1], 0.2)])
    metadata = {
        "model_type": "zipformer2",
        "version": "1",
        "model_author": "thumbdeck-tests",
        "comment": "tiny random streaming zipformer2 for tests",
        "encoder_dims": str(ZIP_DIM),
        "query_head_dims": str(ZIP_HEAD_DIM),
        "value_head_dims": str(ZIP_HEAD_DIM),
        "num_heads": "1",
        "num_encoder_layers": "1",
        "cnn_module_kernels": str(ZIP_KERNEL),
        "left_context_len": str(ZIP_LEFT_CONTEXT),
        "T": str(CHUNK_FRAMES),
        "decode_chunk_len": str(DECODE_CHUNK_LEN),
    }
    return model_bytes(graph, metadata)


def transducer_decoder(rng):
    vocab = len(TRANSDUCER_TOKENS)
    nodes = [
        helper.make_node("Gather", ["embedding", "y"], ["embedded"]),
        helper.make_node("ReduceMean", ["embedded"], ["decoder_out"], axes=[1], keepdims=0),
    ]
    graph = helper.make_graph(
        nodes, "decoder", [value("y", TensorProto.INT64, ["N", CONTEXT_SIZE])],
        [value("decoder_out", TensorProto.FLOAT, ["N", JOIN_DIM])],
        initializer=[tensor(rng, "embedding", [vocab, JOIN_DIM], 0.5)])
    return model_bytes(graph, {"vocab_size": str(vocab), "context_size": str(CONTEXT_SIZE)})


def transducer_joiner(rng):
    vocab = len(TRANSDUCER_TOKENS)
    nodes = [
        helper.make_node("Add", ["encoder_out", "decoder_out"], ["sum"]),
        helper.make_node("Tanh", ["sum"], ["hidden"]),
        helper.make_node("MatMul", ["hidden", "w_out"], ["scaled"]),
        helper.make_node("Add", ["scaled", "bias"], ["logit"]),
    ]
    # The blank's score rests on the loudness alone: high in silence, middling in speech,
    # where the random scores of the word pieces win now and then.
    weights = (rng.standard_normal([JOIN_DIM, vocab]) * 0.4).astype(np.float32)
    weights[:, 0] = 0.0
    weights[0, :] = 0.0
    weights[0, 0] = -BLANK_LOUDNESS_WEIGHT
    bias = np.zeros(vocab, dtype=np.float32)
    bias[0] = BLANK_BIAS
    graph = helper.make_graph(
        nodes, "joiner",
        [value("encoder_out", TensorProto.FLOAT, ["N", JOIN_DIM]),
         value("decoder_out", TensorProto.FLOAT, ["N", JOIN_DIM])],
        [value("logit", TensorProto.FLOAT, ["N", vocab])],
        initializer=[numpy_helper.from_array(weights, "w_out"), numpy_helper.from_array(bias, "bias")])
    return model_bytes(graph)


def transducer_files():
    rng = np.random.default_rng(SEED)
    return {
        "encoder": transducer_encoder(rng),
        "decoder": transducer_decoder(rng),
        "joiner": transducer_joiner(rng),
        "tokens": tokens_text(TRANSDUCER_TOKENS),
    }


# --- Moonshine (v1) ------------------------------------------------------------------------------

MOON_DIM = 10
MOON_STRIDE = 384  # audio samples per encoder frame, as the runtime assumes
MOONSHINE_TOKENS = ["<unk>", "<s>", "</s>"] + PIECES


def moonshine_preprocessor(rng):
    # audio (1, samples) -> features (1, frames, dim): one strided convolution.
    nodes = [
        helper.make_node("Unsqueeze", ["audio", "axis1"], ["audio3"]),
        helper.make_node("Conv", ["audio3", "kernel"], ["conv"], strides=[MOON_STRIDE]),
        helper.make_node("Tanh", ["conv"], ["squashed"]),
        helper.make_node("Transpose", ["squashed"], ["features"], perm=[0, 2, 1]),
    ]
    graph = helper.make_graph(
        nodes, "preprocess", [value("audio", TensorProto.FLOAT, [1, "samples"])],
        [value("features", TensorProto.FLOAT, [1, "frames", MOON_DIM])],
        initializer=[ints("axis1", [1]), tensor(rng, "kernel", [MOON_DIM, 1, MOON_STRIDE], 2.0)])
    return model_bytes(graph)


def moonshine_encoder(rng):
    # features (1, frames, dim), features_len int32 (1) -> encoder_out (1, frames, dim).
    nodes = [
        helper.make_node("MatMul", ["features", "w_enc"], ["proj"]),
        helper.make_node("Tanh", ["proj"], ["encoder_out"]),
    ]
    graph = helper.make_graph(
        nodes, "encode",
        [value("features", TensorProto.FLOAT, [1, "frames", MOON_DIM]),
         value("features_len", TensorProto.INT32, [1])],
        [value("encoder_out", TensorProto.FLOAT, [1, "frames", MOON_DIM])],
        initializer=[tensor(rng, "w_enc", [MOON_DIM, MOON_DIM], 0.5)])
    return model_bytes(graph)


def moonshine_decoder(weights, cached):
    # Inputs by position: tokens int32 (1, 1), encoder_out (1, frames, dim), seq_len int32 (1),
    # and for the cached decoder the cache of the tokens so far (1, steps, dim). Outputs:
    # logits (1, 1, vocab), then the cache grown by this token.
    vocab = len(MOONSHINE_TOKENS)
    nodes = [
        helper.make_node("Gather", ["embedding", "tokens"], ["embedded"]),
    ]
    if cached:
        nodes.append(helper.make_node("Concat", ["cache", "embedded"], ["new_cache"], axis=1))
    else:
        nodes.append(helper.make_node("Identity", ["embedded"], ["new_cache"]))
    nodes += [
        helper.make_node("ReduceMean", ["new_cache"], ["history"], axes=[1], keepdims=1),
        helper.make_node("ReduceMean", ["encoder_out"], ["audio"], axes=[1], keepdims=1),
        helper.make_node("Add", ["history", "audio"], ["sum"]),
        helper.make_node("Tanh", ["sum"], ["hidden"]),
        helper.make_node("MatMul", ["hidden", "w_out"], ["scaled"]),
        helper.make_node("Add", ["scaled", "bias"], ["scored"]),
        # End of text wins at once when the audio is silent, as a real model says nothing then.
        helper.make_node("Abs", ["encoder_out"], ["magnitude"]),
        helper.make_node("ReduceMean", ["magnitude"], ["presence"], axes=[1, 2], keepdims=1),
        helper.make_node("Mul", ["presence", "eos_weight"], ["eos_penalty"]),
        helper.make_node("Add", ["scored", "eos_penalty"], ["logits"]),
    ]
    inputs = [value("tokens", TensorProto.INT32, [1, 1]),
              value("encoder_out", TensorProto.FLOAT, [1, "frames", MOON_DIM]),
              value("seq_len", TensorProto.INT32, [1])]
    if cached:
        inputs.append(value("cache", TensorProto.FLOAT, [1, "steps", MOON_DIM]))
    graph = helper.make_graph(
        nodes, "cached_decode" if cached else "uncached_decode", inputs,
        [value("logits", TensorProto.FLOAT, [1, 1, vocab]),
         value("new_cache", TensorProto.FLOAT, [1, "next_steps", MOON_DIM])],
        initializer=[numpy_helper.from_array(array, name) for name, array in weights.items()])
    return model_bytes(graph)


def moonshine_files():
    rng = np.random.default_rng(SEED)
    vocab = len(MOONSHINE_TOKENS)
    preprocessor = moonshine_preprocessor(rng)
    encoder = moonshine_encoder(rng)
    # Both decoders share their weights, as the real model's two exports do.
    bias = np.zeros(vocab, dtype=np.float32)
    bias[0:2] = -10.0  # never the unknown or start token
    bias[2] = 6.0  # end of text: certain in silence, rare in speech (see eos_weight)
    eos_weight = np.zeros(vocab, dtype=np.float32)
    eos_weight[2] = -12.0
    weights = {
        "embedding": (rng.standard_normal([vocab, MOON_DIM]) * 0.8).astype(np.float32),
        "w_out": rng.standard_normal([MOON_DIM, vocab]).astype(np.float32),
        "bias": bias,
        "eos_weight": eos_weight,
    }
    return {
        "preprocessor": preprocessor,
        "encoder": encoder,
        "uncachedDecoder": moonshine_decoder(weights, cached=False),
        "cachedDecoder": moonshine_decoder(weights, cached=True),
        "tokens": tokens_text(MOONSHINE_TOKENS),
    }


# --- Writing -------------------------------------------------------------------------------------

def tokens_text(tokens):
    return "".join(f"{token} {index}\n" for index, token in enumerate(tokens)).encode()


def write_file(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def manifest(folder, model_id, kind, names):
    files = []
    for role, name in names.items():
        path = os.path.join(folder, name)
        with open(path, "rb") as data:
            digest = hashlib.sha256(data.read()).hexdigest()
        status = os.stat(path)
        files.append({"role": role, "name": name, "size": status.st_size, "sha256": digest,
                      "mtimeNs": status.st_mtime_ns})
    return {"version": 1, "id": model_id, "kind": kind, "files": files}


def write_model(kind, folder, managed_id=None):
    """Writes a model of `kind` ("transducer" or "moonshine") into `folder`; with `managed_id`,
    also its manifest. Returns {role: file name}."""
    if kind == "transducer":
        names, contents = TRANSDUCER_FILES, transducer_files()
    elif kind == "moonshine":
        names, contents = MOONSHINE_FILES, moonshine_files()
    else:
        raise ValueError(f"unknown model kind {kind}")
    os.makedirs(folder, exist_ok=True)
    for role, name in names.items():
        write_file(os.path.join(folder, name), contents[role])
    if managed_id is not None:
        text = json.dumps(manifest(folder, managed_id, kind, names), indent=2) + "\n"
        write_file(os.path.join(folder, "thumbdeck-model.json"), text.encode())
    return dict(names)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("kind", choices=["transducer", "moonshine"])
    parser.add_argument("folder")
    parser.add_argument("--managed", metavar="ID",
                        help="also write the app's manifest, with this catalogue id")
    args = parser.parse_args(argv)
    write_model(args.kind, args.folder, args.managed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
