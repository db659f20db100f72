#!/usr/bin/env python3
"""ONNX Runtime beside bench/reader_bench.cpp and bench/sentence_reader_bench.cpp, without
PyTorch: DistilBERT's or BERT's encoder (no masked-LM head) written as an ONNX graph straight
from the model's safetensors (numpy and onnx's helpers), run in float and after
onnxruntime.quantization.quantize_dynamic (int8 weights per channel, activations
dynamically).

Two cases, each printed per precision:
- tokens: reader_bench's BM_EncoderTokens sentences (64 of 24 to 40 pieces, the same ids),
  one padded batch and one sentence at a time, tokens per second;
- article: a text's sentences (bench/sentence_reader_bench.cpp's article by default: the
  sample article's lines up to 1225 words), cut at ".", "!" and "?" before a blank and at
  line ends and read once, one sentence at a time and in padded batches of 8, in ms.

  taskset -c 0,1 /work/venv-ort/bin/python bench/ort_reference.py --threads 2
Needs onnxruntime, onnx, numpy, safetensors and transformers (its tokenizer) in a venv; the
model comes from the Hugging Face cache (downloaded by name when absent).
"""
import argparse
import pathlib
import re
import statistics
import tempfile
import time

import numpy as np
import onnx
import onnxruntime as ort
from huggingface_hub import snapshot_download
from onnx import TensorProto, helper, numpy_helper
from onnxruntime.quantization import QuantType, quantize_dynamic
from safetensors.numpy import load_file
from transformers import AutoTokenizer

ROOT = pathlib.Path(__file__).resolve().parent.parent
BEST = False  # --best: the fastest repeat, not the median


def sentences(count, min_length, max_length):
    """reader_bench.cpp's Sentences: the same ids."""
    state = 12345

    def next_value():
        nonlocal state
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        return state >> 8

    out = []
    for _ in range(count):
        length = min_length + next_value() % (max_length - min_length + 1)
        out.append([101] + [1996 + next_value() % (29611 - 1996) for _ in range(length - 2)] + [102])
    return out


def article_text(words):
    """sentence_reader_bench.cpp's Article: the sample article's lines until `words` words."""
    lines = (ROOT / "ui/resources/sample_article.txt").read_text(encoding="utf-8").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    text, count = [], 0
    while count < words:
        for line in lines:
            if count >= words:
                break
            count += len(line.split())
            text.append(line)
    return "\n".join(text) + "\n", count


def encoder_graph(config, tensors):
    """The encoder as an ONNX graph: ids [B, T] and mask [B, T] in, hidden [B, T, H] out."""
    distil = config["model_type"] == "distilbert"
    H = config["dim"] if distil else config["hidden_size"]
    heads = config["n_heads"] if distil else config["num_attention_heads"]
    layers = config["n_layers"] if distil else config["num_hidden_layers"]
    eps = 1e-12
    D = H // heads
    inits, nodes = [], []
    names = iter(range(1 << 30))

    def fresh(prefix="t"):
        return f"{prefix}{next(names)}"

    def const(array, name=None):
        name = name or fresh("c")
        inits.append(numpy_helper.from_array(np.asarray(array), name))
        return name

    def op(kind, inputs, **attrs):
        out = fresh()
        nodes.append(helper.make_node(kind, inputs, [out], **attrs))
        return out

    def weight(key):
        for prefix in ("distilbert.", "bert.", ""):
            if prefix + key in tensors:
                return tensors[prefix + key].astype(np.float32)
        raise KeyError(key)

    def linear(x, w, b):
        # x [B, T, in] @ W^T + b: the weight is transposed once here, as an exporter would.
        return op("Add", [op("MatMul", [x, const(np.ascontiguousarray(weight(w).T))]),
                          const(weight(b))])

    def norm(x, w, b):
        return op("LayerNormalization", [x, const(weight(w)), const(weight(b))], axis=-1,
                  epsilon=eps)

    if distil:
        word, pos = "embeddings.word_embeddings.weight", "embeddings.position_embeddings.weight"
        emb_norm = ("embeddings.LayerNorm.weight", "embeddings.LayerNorm.bias")
    else:
        word, pos = "embeddings.word_embeddings.weight", "embeddings.position_embeddings.weight"
        emb_norm = ("embeddings.LayerNorm.weight", "embeddings.LayerNorm.bias")
    ids_shape = op("Shape", ["ids"])
    length = op("Gather", [ids_shape, const(np.array(1, dtype=np.int64))], axis=0)
    positions = op("Range", [const(np.array(0, dtype=np.int64)), length,
                             const(np.array(1, dtype=np.int64))])
    x = op("Add", [op("Gather", [const(weight(word)), "ids"]),
                   op("Gather", [const(weight(pos)), positions])])
    if not distil:
        x = op("Add", [x, const(weight("embeddings.token_type_embeddings.weight")[0])])
    x = norm(x, *emb_norm)
    # mask [B, T] -> additive [B, 1, 1, T]
    mask = op("Unsqueeze", [op("Cast", ["mask"], to=TensorProto.FLOAT),
                            const(np.array([1, 2], dtype=np.int64))])
    bias = op("Mul", [op("Sub", [const(np.array(1.0, dtype=np.float32)), mask]),
                      const(np.array(-10000.0, dtype=np.float32))])
    split = const(np.array([0, 0, heads, D], dtype=np.int64))
    merge = const(np.array([0, 0, H], dtype=np.int64))
    scale = const(np.array(1.0 / np.sqrt(D), dtype=np.float32))
    for i in range(layers):
        if distil:
            p = f"transformer.layer.{i}."
            q, k, v, o = (p + "attention." + n for n in ("q_lin", "k_lin", "v_lin", "out_lin"))
            n1, f1, f2, n2 = p + "sa_layer_norm", p + "ffn.lin1", p + "ffn.lin2", \
                p + "output_layer_norm"
        else:
            p = f"encoder.layer.{i}."
            q, k, v = (p + "attention.self." + n for n in ("query", "key", "value"))
            o, n1 = p + "attention.output.dense", p + "attention.output.LayerNorm"
            f1, f2, n2 = p + "intermediate.dense", p + "output.dense", p + "output.LayerNorm"

        def heads_of(t):
            return op("Transpose", [op("Reshape", [t, split])], perm=[0, 2, 1, 3])

        qh = heads_of(linear(x, q + ".weight", q + ".bias"))
        kh = op("Transpose", [op("Reshape", [linear(x, k + ".weight", k + ".bias"), split])],
                perm=[0, 2, 3, 1])
        vh = heads_of(linear(x, v + ".weight", v + ".bias"))
        scores = op("Add", [op("Mul", [op("MatMul", [qh, kh]), scale]), bias])
        ctx = op("MatMul", [op("Softmax", [scores], axis=-1), vh])
        ctx = op("Reshape", [op("Transpose", [ctx], perm=[0, 2, 1, 3]), merge])
        x = norm(op("Add", [x, linear(ctx, o + ".weight", o + ".bias")]), n1 + ".weight",
                 n1 + ".bias")
        inner = linear(x, f1 + ".weight", f1 + ".bias")
        gelu = op("Mul", [op("Mul", [inner, const(np.array(0.5, dtype=np.float32))]),
                          op("Add", [op("Erf", [op("Mul", [inner, const(np.array(
                              1 / np.sqrt(2), dtype=np.float32))])]),
                              const(np.array(1.0, dtype=np.float32))])])
        x = norm(op("Add", [x, linear(gelu, f2 + ".weight", f2 + ".bias")]), n2 + ".weight",
                 n2 + ".bias")
    nodes.append(helper.make_node("Identity", [x], ["hidden"]))
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("ids", TensorProto.INT64, ["b", "t"]),
         helper.make_tensor_value_info("mask", TensorProto.INT64, ["b", "t"])],
        [helper.make_tensor_value_info("hidden", TensorProto.FLOAT, ["b", "t", H])], inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])


def padded(batch):
    width = max(len(s) for s in batch)
    ids = np.zeros((len(batch), width), dtype=np.int64)
    mask = np.zeros((len(batch), width), dtype=np.int64)
    for b, s in enumerate(batch):
        ids[b, : len(s)] = s
        mask[b, : len(s)] = 1
    return {"ids": ids, "mask": mask}


def timed(session, groups, repeats):
    feeds = [padded(g) for g in groups]

    def run():
        for f in feeds:
            session.run(None, f)

    run()  # warm-up
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    # The best of the repeats: on a machine others share, the least disturbed.
    return min(times) if BEST else statistics.median(times)


def batches(items, size):
    return [items[i : i + size] for i in range(0, len(items), size)]


def article_sentences(tokenizer, text, limit):
    """The text's sentences as the reader cuts them (roughly: after an end mark and its
    closers before a blank, and at line ends), each as [CLS] pieces [SEP], at most `limit`."""
    out = []
    for line in text.split("\n"):
        parts = re.split(r"([.!?]+[\"')\]\u2019\u201d]*)\s+", line)
        # The end marks are captured apart: each goes back to the sentence before it.
        for i in range(0, len(parts), 2):
            sentence = parts[i] + (parts[i + 1] if i + 1 < len(parts) else "")
            if sentence.strip():
                ids = tokenizer(sentence, add_special_tokens=True)["input_ids"]
                out.append(ids[:limit])
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--model", default="distilbert/distilbert-base-uncased")
    parser.add_argument("--words", type=int, default=1225)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--best", action="store_true",
                        help="print the fastest repeat instead of the median")
    args = parser.parse_args()
    global BEST
    BEST = args.best
    folder = pathlib.Path(snapshot_download(args.model))
    import json
    config = json.loads((folder / "config.json").read_text())
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="ort-reference-"))
    float_path = workdir / "encoder.onnx"
    onnx.save(encoder_graph(config, load_file(str(folder / "model.safetensors"))), str(float_path))
    int8_path = workdir / "encoder-int8.onnx"
    quantize_dynamic(str(float_path), str(int8_path), weight_type=QuantType.QInt8,
                     per_channel=True)
    tokenizer = AutoTokenizer.from_pretrained(str(folder))
    text, words = article_text(args.words)
    article = article_sentences(tokenizer, text, 512)
    token_set = sentences(64, 24, 40)
    tokens = sum(len(s) for s in token_set)
    article_tokens = sum(len(s) for s in article)
    print(f"{args.model}, {args.threads} threads; tokens case: {len(token_set)} sentences, "
          f"{tokens} tokens; article: {words} words, {len(article)} sentences, "
          f"{article_tokens} pieces")
    for label, path in (("float", float_path), ("int8 quantize_dynamic", int8_path)):
        options = ort.SessionOptions()
        options.intra_op_num_threads = args.threads
        options.inter_op_num_threads = 1
        options.graph_optimization_level = ort.GraphOptimizationLevel.ORT_ENABLE_ALL
        session = ort.InferenceSession(str(path), options, providers=["CPUExecutionProvider"])
        for size in (len(token_set), 1):
            seconds = timed(session, batches(token_set, size), args.repeats)
            print(f"onnxruntime {label} tokens batch={size}: {seconds * 1000:.1f} ms, "
                  f"{tokens / seconds:.0f} tokens/s")
        for size in (1, 8):
            seconds = timed(session, batches(article, size), args.repeats)
            print(f"onnxruntime {label} article batch={size}: {seconds * 1000:.1f} ms")


if __name__ == "__main__":
    main()
