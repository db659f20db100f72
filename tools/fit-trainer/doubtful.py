#!/usr/bin/env python3
"""How acceptable the fit's replacements are by the chance it gave them.

Runs fit-features over the annotated development sentences (as train.py does), applies the
ranker of fit/ranker_weights.h and the chooser's policy (min_chance, relative x best, draw by
chance ^ sharpness), and prints for each set the replacements made, binned by the chance of
the alternative drawn: their share, the running share, and how many are acceptable.  The
window underlines the replacements under the level where they turn more often wrong than
right (kDoubtfulChance in ui/review_menu.h).

  doubtful.py --features build/bin/fit-features --thesaurus build/bin/tbs_best.txt \\
              --min-chance 0.33 --eval-dir ../shared/eval
Python 3 standard library only.
"""
import argparse, os, re, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train

BINS = [0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.7, 0.8, 1.01]


def ranker_weights():
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fit",
                          "ranker_weights.h")
    body = open(header).read().split("{", 2)[2].split("}")[0]
    return [float(x) for x in re.findall(r"-?\d+\.\d+", body)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--features", required=True)
    ap.add_argument("--thesaurus", required=True)
    ap.add_argument("--eval-dir", required=True)
    ap.add_argument("--min-chance", type=float, default=0.33)
    ap.add_argument("--relative", type=float, default=0.8)
    ap.add_argument("--sharpness", type=float, default=3.0)
    ap.add_argument("--max-drop", type=float, default=3.0)
    a = ap.parse_args()
    w = ranker_weights()
    sets, le = train.load_sets(a.eval_dir)
    morphy = le.Morphy(le.DEFAULT_WORDNET)
    for name, sents in sorted(sets.items()):
        lines, occ, _ = train.features_for(a.features, a.thesaurus, sents)
        items, _ = train.label(lines, occ, sents, le, morphy)
        hist = [[0.0, 0.0] for _ in BINS]  # drawn weight, acceptable weight
        for feats, labels, _ in items:
            ch = [0.0 if (x[8] == 0 and x[10] == 0 and x[1] < -a.max_drop)
                  else train.sigmoid(sum(p * q for p, q in zip(w, x))) for x in feats]
            best = max(ch)
            kept = [k for k, c in enumerate(ch) if c >= a.min_chance and c >= a.relative * best]
            if not kept:
                continue
            wt = [ch[k] ** a.sharpness for k in kept]
            tot = sum(wt)
            for i, k in enumerate(kept):
                b = next(j for j, e in enumerate(BINS) if ch[k] < e)
                hist[b][0] += wt[i] / tot
                hist[b][1] += wt[i] / tot * labels[k]
        total = sum(h[0] for h in hist) or 1.0
        print("%s %s: %.0f replacements" % (os.path.basename(a.thesaurus), name, total))
        low, running = 0.0, 0.0
        for edge, (n, good) in zip(BINS, hist):
            running += n
            if n:
                print("  chance [%.2f, %.2f)  share %5.1f%%  up to here %5.1f%%  acceptable %5.1f%%"
                      % (low, edge, 100 * n / total, 100 * running / total, 100 * good / n))
            low = edge


if __name__ == "__main__":
    main()
