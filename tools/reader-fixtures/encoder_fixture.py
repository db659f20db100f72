#!/usr/bin/env python3
"""Writes the encoder's reference outputs: tests/data/reader/encoder_<model>.json.

For each of 50 sentences (the sample article's, with digits, quotes, dashes, accents and one
long sentence beside them) it stores the token ids the reference tokenizer gives, and at 3
positions the last hidden state's first 16 values and its sum and absolute sum, the 10 best
log-probabilities of the masked-LM head with their ids, and the log-probabilities of 10
fixed ids; plus whole hidden vectors at a few positions. The reference is transformers'
*ForMaskedLM in float32, eval mode, one sentence at a time (no padding).

Run with the venv that has torch and transformers:
  /work/venv/bin/python tools/reader-fixtures/encoder_fixture.py [MODEL ...]
The models come from the Hugging Face Hub cache (downloaded by name when absent).
"""
import json
import pathlib
import re
import sys

import torch
from huggingface_hub import snapshot_download
from transformers import AutoModelForMaskedLM, AutoTokenizer

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "tests" / "data" / "reader"
MODELS = [
    "google/bert_uncased_L-2_H-128_A-2",
    "distilbert/distilbert-base-uncased",
    "google-bert/bert-base-uncased",
]
FIXED_WORDS = ["the", "garden", "soil", "[UNK]", ".", "rich", "a", "##s", "water", "quickly"]
EXTRA_SENTENCES = [
    "In 1987, the café on 5th Avenue sold 2,500 cups of coffee — a record!",
    '"Don\'t over-water them," she said; "roots rot in soggy ground."',
    "Naïve gardeners often plant résumé-length rows of zucchini.",
    "Yes.",
    "The well-known rule (water early, weed often) still holds in 2024.",
    "A bank of clouds rolled over the river bank before noon.",
    "She watched the match, then lit a match to read the score.",
    "Plant the seeds 2 cm deep and 10-15 cm apart.",
    "Why do tomatoes split after heavy rain?",
    "Keep a notebook: dates, varieties, yields and what went wrong.",
    "Slugs, snails and aphids are the usual suspects.",
    "Water deeply but rarely; shallow watering keeps roots near the surface.",
    "The old man's garden, once wild, became the pride of the street.",
    "Harvest basil in the morning, when its oils are strongest.",
    "It's not rocket science, but it does take practice.",
    "Every Saturday at 7 a.m., the market opens its gates to local growers.",
    "Compost turns kitchen scraps into dark, crumbly earth.",
    "Mulch keeps the soil cool, moist and free of weeds.",
    "Peppers like heat; lettuce bolts in it.",
    "Rotate your crops each year so that pests cannot settle in.",
    "Thin seedlings early, or none of them will thrive.",
    "Ask your neighbours what grows well on your street.",
    "A rain barrel saves water and money.",
]


def sentences():
    text = (ROOT / "ui" / "resources" / "sample_article.txt").read_text(encoding="utf-8")
    flat = " ".join(text.split())
    found = [s.strip() for s in re.split(r"(?<=[.!?])\s+", flat) if s.strip()]
    chosen = EXTRA_SENTENCES + found
    # One long sentence, well over a hundred tokens, so that lengths differ widely.
    chosen.append(" and ".join(s.rstrip(".!?") for s in found[:8]) + ".")
    return chosen[:49] + [chosen[-1]]


def positions(length, index):
    first = 0 if index % 5 == 0 else 1
    last = length - 1 if index % 7 == 0 else length - 2
    return sorted({first, length // 2, last})


def rounded(values, digits=6):
    return [float(f"{v:.{digits}g}") for v in values]


def main(models):
    OUT.mkdir(parents=True, exist_ok=True)
    torch.manual_seed(0)
    for name in models:
        folder = snapshot_download(name)
        tokenizer = AutoTokenizer.from_pretrained(folder)
        model = AutoModelForMaskedLM.from_pretrained(folder, torch_dtype=torch.float32).eval()
        fixed_ids = tokenizer.convert_tokens_to_ids(FIXED_WORDS)
        records = []
        whole = []
        texts = sentences()
        whole_at = {0: None, 7: None, len(texts) - 1: None}
        for index, text in enumerate(texts):
            ids = tokenizer(text)["input_ids"]
            with torch.no_grad():
                result = model(torch.tensor([ids]), output_hidden_states=True)
            hidden = result.hidden_states[-1][0]
            log_probs = torch.log_softmax(result.logits[0], dim=-1)
            outputs = []
            wanted = positions(len(ids), index)
            for p in wanted:
                h = hidden[p]
                top = torch.topk(log_probs[p], 10)
                outputs.append({
                    "position": p,
                    "hidden16": rounded(h[:16].tolist()),
                    "hidden_sum": float(f"{h.sum().item():.7g}"),
                    "hidden_abs_sum": float(f"{h.abs().sum().item():.7g}"),
                    "top_ids": top.indices.tolist(),
                    "top_log_probs": rounded(top.values.tolist()),
                    "fixed_log_probs": rounded(log_probs[p][fixed_ids].tolist()),
                })
            if index in whole_at:
                p = wanted[len(wanted) // 2]
                whole.append({"sentence": index, "position": p,
                              "hidden": rounded(hidden[p].tolist())})
            records.append({"text": text, "ids": ids, "outputs": outputs})
        data = {"model": name, "fixed_ids": fixed_ids, "sentences": records,
                "whole_hidden": whole}
        path = OUT / ("encoder_" + name.split("/")[-1] + ".json")
        path.write_text(json.dumps(data, separators=(",", ":"), ensure_ascii=False) + "\n",
                        encoding="utf-8")
        print(path, len(records), "sentences")


if __name__ == "__main__":
    main(sys.argv[1:] or MODELS)
