#!/usr/bin/env python3
"""How far the encoder's int8 precision moves the readings from float's, on the development
sets' sentences (LS07 trial, CoInCo development, SWORDS test contexts): fit-features is run
over each in both precisions and, per occurrence the model read,
- the rank correlation (Spearman) of the alternatives' log-probabilities,
- whether the alternative of the highest log-probability is the same,
- whether the reader's ranker (fit/ranker_weights.h, as the run weighs it) ranks the same
  alternative first: the choice the run makes among them.

  /work/venv/bin/python bench/precision_agreement.py --features build/bin/fit-features \\
      --thesaurus build/bin/tbs_best.txt --eval-dir ../shared/eval
Needs numpy (the tools' venv).
"""
import argparse
import gzip
import json
import os
import re
import subprocess
import sys
import tempfile
from collections import defaultdict

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "fit-trainer"))
import train  # noqa: E402

BREAKS = re.compile(r"[\r\n\x0b\x0c\x85\u2028\u2029]")


def ranker_weights():
    text = open(os.path.join(ROOT, "fit", "ranker_weights.h"), encoding="utf-8").read()
    body = re.search(r"kReaderRankerWeights\[\d+\] = \{([^}]*)\}", text).group(1)
    return np.array([float(x.rstrip("f")) for x in re.findall(r"-?[\d.]+f", body)])


def features(tool, thesaurus, lines, model, precision, threads):
    """{(line, start): (log-probabilities, ranker inputs)} for every occurrence read."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")
        path = fh.name
    out = subprocess.run([tool, "--masked-pass", "--threads", str(threads), "--precision",
                          precision, thesaurus, path, "--model", model], capture_output=True,
                         check=True).stdout.decode("utf-8", "replace")
    os.unlink(path)
    rows = out.split("\n")
    header = rows[0].split("\t")[5:]
    ranked = [i for i, n in enumerate(header) if not n.startswith("reader_")]
    log_prob = header.index("reader_log_prob")
    occ = defaultdict(lambda: ([], []))
    for r in rows[1:]:
        if not r:
            continue
        f = r.split("\t")
        v = [float(x) for x in f[5:]]
        if np.isnan(v[log_prob]):
            continue
        entry = occ[(int(f[0]), int(f[1]))]
        entry[0].append(v[log_prob])
        entry[1].append([v[i] for i in ranked])
    return occ


def spearman(a, b):
    ra = np.argsort(np.argsort(a)).astype(float)
    rb = np.argsort(np.argsort(b)).astype(float)
    n = len(a)
    return 1.0 - 6.0 * float(((ra - rb) ** 2).sum()) / (n * (n * n - 1.0))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--features", required=True)
    ap.add_argument("--thesaurus", required=True)
    ap.add_argument("--model", default="distilbert/distilbert-base-uncased")
    ap.add_argument("--eval-dir", required=True)
    ap.add_argument("--threads", type=int, default=4)
    a = ap.parse_args()
    sets, _ = train.load_sets(a.eval_dir)
    with gzip.open(os.path.join(a.eval_dir, "data", "swords", "swords-v1.1_test.json.gz"),
                   "rt", encoding="utf-8") as fh:
        swords = json.load(fh)
    texts = {"ls07": list(sets["ls07"]), "coinco": list(sets["coinco"]),
             "swords": sorted({BREAKS.sub(" ", c["context"])
                               for c in swords["contexts"].values()})}
    w = ranker_weights()
    for name, lines in texts.items():
        base = features(a.features, a.thesaurus, lines, a.model, "float", a.threads)
        other = features(a.features, a.thesaurus, lines, a.model, "int8", a.threads)
        rho, top, choice, n = [], 0, 0, 0
        for key, (lp, x) in base.items():
            if key not in other or len(lp) < 2 or len(other[key][0]) != len(lp):
                continue
            lp8, x8 = other[key]
            n += 1
            if len(lp) >= 3:
                rho.append(spearman(np.array(lp), np.array(lp8)))
            top += int(np.argmax(lp) == np.argmax(lp8))
            choice += int(np.argmax(np.array(x) @ w) == np.argmax(np.array(x8) @ w))
        print(f"{name}: {n} occurrences of 2 alternatives or more; rank correlation "
              f"{np.mean(rho):.4f} (median {np.median(rho):.4f}, {len(rho)} of 3 or more), "
              f"same top log-probability {100 * top / n:.1f}%, same ranker choice "
              f"{100 * choice / n:.1f}%")


if __name__ == "__main__":
    main()
