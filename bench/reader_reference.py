#!/usr/bin/env python3
"""The Python side of bench/reader_bench.cpp: the same sentences through PyTorch eager and
ONNX Runtime, on 1 and 2 threads, for DistilBERT and bert-base.

Each framework runs what the C++ encoder runs: the model, then the masked-LM head and its
log-softmax only at the positions asked for (a quarter of the tokens). Sentences of a batch
are padded to the longest, with the attention mask; each case is also run one sentence at a
time (no padding), and both figures are printed.

  /work/venv/bin/python bench/reader_reference.py [--threads 1 2] [--models ...]
The models come from the Hugging Face cache (downloaded by name when absent).
"""
import argparse
import pathlib
import statistics
import tempfile
import time

import numpy as np
import onnxruntime as ort
import torch
from huggingface_hub import snapshot_download
from transformers import AutoModelForMaskedLM

MODELS = ["distilbert/distilbert-base-uncased", "google-bert/bert-base-uncased"]


def sentences(count, min_length, max_length, every):
    """The generator of reader_bench.cpp's Sentences: the same ids and positions."""
    state = 12345

    def next_value():
        nonlocal state
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        return state >> 8

    out = []
    for _ in range(count):
        length = min_length + next_value() % (max_length - min_length + 1)
        ids = [101] + [1996 + next_value() % (29611 - 1996) for _ in range(length - 2)] + [102]
        out.append((ids, list(range(1, length - 1, every))))
    return out


class AtPositions(torch.nn.Module):
    """The model, then its masked-LM head at the flat positions rows (into batch x tokens)."""

    def __init__(self, model):
        super().__init__()
        self.model = model
        self.distil = model.config.model_type == "distilbert"

    def forward(self, ids, mask, rows):
        if self.distil:
            hidden = self.model.distilbert(input_ids=ids, attention_mask=mask)[0]
        else:
            hidden = self.model.bert(input_ids=ids, attention_mask=mask)[0]
        picked = hidden.reshape(-1, hidden.shape[-1]).index_select(0, rows)
        if self.distil:
            m = self.model
            logits = m.vocab_projector(m.vocab_layer_norm(m.activation(m.vocab_transform(picked))))
        else:
            logits = self.model.cls(picked)
        return torch.log_softmax(logits, dim=-1), picked


def padded(batch):
    width = max(len(ids) for ids, _ in batch)
    ids = np.zeros((len(batch), width), dtype=np.int64)
    mask = np.zeros((len(batch), width), dtype=np.int64)
    rows = []
    for b, (sentence, positions) in enumerate(batch):
        ids[b, : len(sentence)] = sentence
        mask[b, : len(sentence)] = 1
        rows += [b * width + p for p in positions]
    return ids, mask, np.array(rows, dtype=np.int64)


def timed(run, repeats):
    run()  # warm-up
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def batches(items, size):
    return [items[i : i + size] for i in range(0, len(items), size)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2])
    parser.add_argument("--models", nargs="+", default=MODELS)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    token_set = sentences(64, 24, 40, 4)
    article = sentences(50, 20, 32, 4)
    tokens = sum(len(ids) for ids, _ in token_set)
    article_tokens = sum(len(ids) for ids, _ in article)
    print(f"tokens case: {len(token_set)} sentences, {tokens} tokens; "
          f"article: {len(article)} sentences, {article_tokens} tokens")
    workdir = pathlib.Path(tempfile.mkdtemp(prefix="reader-reference-"))
    for name in args.models:
        folder = snapshot_download(name)
        model = AutoModelForMaskedLM.from_pretrained(folder, torch_dtype=torch.float32).eval()
        wrapped = AtPositions(model).eval()
        export_model = AtPositions(
            AutoModelForMaskedLM.from_pretrained(folder, attn_implementation="eager")).eval()
        onnx_path = workdir / (name.split("/")[-1] + ".onnx")
        example = [torch.from_numpy(a) for a in padded(token_set[:2])]
        with torch.no_grad():
            torch.onnx.export(export_model, tuple(example), str(onnx_path),
                              input_names=["ids", "mask", "rows"],
                              output_names=["log_probs", "hidden"],
                              dynamic_axes={"ids": {0: "b", 1: "t"}, "mask": {0: "b", 1: "t"},
                                            "rows": {0: "p"}},
                              opset_version=17, dynamo=False)
        for threads in args.threads:
            torch.set_num_threads(threads)
            options = ort.SessionOptions()
            options.intra_op_num_threads = threads
            options.inter_op_num_threads = 1
            options.graph_optimization_level = ort.GraphOptimizationLevel.ORT_ENABLE_ALL
            session = ort.InferenceSession(str(onnx_path), options,
                                           providers=["CPUExecutionProvider"])

            def run_torch(groups):
                prepared = [[torch.from_numpy(a) for a in padded(g)] for g in groups]

                def run():
                    with torch.inference_mode():
                        for ids, mask, rows in prepared:
                            wrapped(ids, mask, rows)
                return run

            def run_ort(groups):
                prepared = [padded(g) for g in groups]

                def run():
                    for ids, mask, rows in prepared:
                        session.run(None, {"ids": ids, "mask": mask, "rows": rows})
                return run

            short = name.split("/")[-1]
            for label, make in (("pytorch", run_torch), ("onnxruntime", run_ort)):
                for size in (len(token_set), 1):
                    seconds = timed(make(batches(token_set, size)), args.repeats)
                    print(f"{short} {label} threads={threads} tokens batch={size}: "
                          f"{seconds * 1000:.0f} ms, {tokens / seconds:.0f} tokens/s")
                if threads == 2:
                    for size in (len(article), 8, 1):
                        seconds = timed(make(batches(article, size)), args.repeats)
                        print(f"{short} {label} threads={threads} article batch={size}: "
                              f"{seconds * 1000:.0f} ms")


if __name__ == "__main__":
    main()
