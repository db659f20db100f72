#!/usr/bin/env python3
"""Does scoring the two closest alternatives in place pay?

Reads the held-out close cases that tools/fit-trainer/reader_train.py --dump-close writes
(occurrences where the two best kept alternatives' chances are within 0.15), substitutes
each of the two in the sentence, reads both sentences and the original with the masked model
(unmasked, as the reader does), and compares per rule the acceptable share of the choice
between the two (judged ones only):

  draw     the chooser's draw between the two, weighted by chance ^ 3 (what the run does)
  top      the higher chance
  inplace  the higher cosine of the alternative's contextual vector in its sentence with the
           original's in the original sentence (mean of the last hidden states over pieces)
  keep     the higher log-probability of the original word's first piece at the
           alternative's first piece in the substituted sentence
  oracle   the better label of the two

  /work/venv/bin/python tools/reader-eval/rerank_eval.py close.jsonl [--model NAME]

Measured on 2027-01-02 (DistilBERT; Best and Good pooled; the close cases of every held-out
fold of reader_train.py, bars 0.45 and 0.37):

  set     cases  draw   top    inplace  keep   oracle
  CoInCo   906   68.2   70.8   70.3     67.4   83.0
  LS07      48   61.8   60.4   70.8     68.8   85.4
  SWORDS   103   50.2   50.5   57.3     61.2   67.0

The close cases are 8-16% of the judged replacements, so choosing them in place would raise
a set's share of acceptable replacements by 0.2 (CoInCo), 0.6 (SWORDS) and 1.5 points (LS07,
on 48 cases), at two more passes per close occurrence; the run does not do it.
"""
import argparse, json, sys
from collections import defaultdict

import torch
from transformers import AutoModelForMaskedLM, AutoTokenizer


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("cases")
    ap.add_argument("--model", default="distilbert/distilbert-base-uncased")
    a = ap.parse_args()
    torch.set_num_threads(4)
    tok = AutoTokenizer.from_pretrained(a.model)
    model = AutoModelForMaskedLM.from_pretrained(a.model).eval()

    def read(text, cstart, cend):
        enc = tok(text, return_offsets_mapping=True, truncation=True, max_length=512,
                  return_tensors="pt")
        offs = enc.pop("offset_mapping")[0].tolist()
        with torch.no_grad():
            out = model(**enc, output_hidden_states=True)
        idx = [i for i, (s, e) in enumerate(offs) if e > s and s < cend and e > cstart]
        if not idx:
            return None, None, None
        h = out.hidden_states[-1][0, idx].mean(0)
        return h, torch.log_softmax(out.logits[0, idx[0]], -1), idx

    stats = defaultdict(lambda: defaultdict(float))
    for line in open(a.cases, encoding="utf-8"):
        c = json.loads(line)
        two = c["alts"][:2]
        if any(x["label"] is None for x in two):
            continue
        b = c["text"].encode("utf-8")
        pre = b[:c["start"]].decode("utf-8")
        word = b[c["start"]:].decode("utf-8")[:len(c["word"])]
        rest = c["text"][len(pre) + len(word):]
        h0, _, _ = read(c["text"], len(pre), len(pre) + len(word))
        if h0 is None:
            continue
        orig_piece = tok(word.lower(), add_special_tokens=False)["input_ids"][0]
        sims, keeps = [], []
        for x in two:
            alt = x["alt"].strip().replace("_", " ")
            h, lp, _ = read(pre + alt + rest, len(pre), len(pre) + len(alt))
            sims.append(float(torch.cosine_similarity(h0, h, 0)) if h is not None else -1)
            keeps.append(float(lp[orig_piece]) if lp is not None else -1e9)
        lab = [x["label"] for x in two]
        wt = [x["chance"] ** 3 for x in two]
        s = stats[c["set"]]
        s["cases"] += 1
        s["draw"] += (wt[0] * lab[0] + wt[1] * lab[1]) / sum(wt)
        s["top"] += lab[0]
        s["inplace"] += lab[0 if sims[0] >= sims[1] else 1]
        s["keep"] += lab[0 if keeps[0] >= keeps[1] else 1]
        s["oracle"] += max(lab)
    for name, s in sorted(stats.items()):
        n = s["cases"] or 1
        print("%-7s %4d close cases: " % (name, s["cases"]) + "  ".join(
            "%s %.1f%%" % (r, 100 * s[r] / n) for r in ("draw", "top", "inplace", "keep", "oracle")))


if __name__ == "__main__":
    main()
