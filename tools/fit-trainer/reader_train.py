#!/usr/bin/env python3
"""Trains the ranker that weighs the masked model's readings beside the 3-gram features.

Runs fit-features --model over the annotated sets: LS07 trial, CoInCo development and the
SWORDS test contexts (which are CoInCo development sentences, so SWORDS always stays on the
CoInCo side of a split). An alternative of the thesaurus is labelled acceptable when it
matches a gold substitute (LS07, CoInCo) or a substitute SWORDS judged acceptable (score
> 0.5); a SWORDS alternative no one judged is left out of the fit and of the precision.
The fit is a logistic regression (numpy) over kFeatureNames then kReaderFeatureNames, as
fit/context_chooser.cpp weighs them; an occurrence the reader did not read is left to the
plain ranker of fit/ranker_weights.h, as the chooser leaves it.

It prints the cross-fitted figures (fitted on one part, measured on the other, both ways:
LS07 <-> CoInCo+SWORDS, and the two halves of CoInCo+SWORDS by document order with LS07
on the fitting side), each at the bar --min-chance, and optionally with the learned pairs
of the fitting side (--pairs), and optionally with the reading where the original's pieces
are masked as three more features (--masked-reading; measured only, as the chooser weighs
no such reading). --write rewrites fit/ranker_weights.h: the plain weights as
they stand, the reader's fitted on all sets.

  reader_train.py --features build/bin/fit-features --thesaurus build/bin/tbs_best.txt \\
      --model distilbert/distilbert-base-uncased --eval-dir ../shared/eval [--write FILE]
Needs numpy (the tools' venv).
"""
import argparse, gzip, json, math, os, re, sys
from collections import defaultdict

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train  # noqa: E402

BREAKS = re.compile(r"[\r\n\x0b\x0c\x85\u2028\u2029]")
UD2WN = {"NOUN": "n", "VERB": "v", "ADJ": "a", "ADV": "r"}


MASKED_READING = False  # --masked-reading: the masked reading's features as well
PRECISION = None  # --precision: the encoder's (fit-features' default when None)


def run_features(tool, thesaurus, lines, model):
    """{(line, byte start): [(word, alternative, plain features, reader features or None)]}"""
    import subprocess, tempfile
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")
        path = fh.name
    # The run reads an alternative of several pieces by its own masked pass; so does this.
    out = subprocess.run([tool, "--masked-pass", "--threads", "4"] +
                         (["--masked-reading"] if MASKED_READING else []) +
                         (["--precision", PRECISION] if PRECISION else []) +
                         [thesaurus, path, "--model", model], capture_output=True,
                         check=True).stdout
    os.unlink(path)
    return parse_features(out.decode("utf-8", "replace"))


def parse_features(text):
    """fit-features' output as {(line, byte start): [(word, alternative, plain features,
    reader features or None, judge features or None)]}: None where the occurrence got no
    reading (or, for the judge's, where fit-features wrote none)."""
    rows = text.split("\n")
    header = rows[0].split("\t")[5:]
    plain = [i for i, n in enumerate(header) if not n.startswith(("read", "judge_"))]
    # The masked reading's columns are the reader's features only when measured so.
    read = [i for i, n in enumerate(header) if n.startswith("read_") and
            (MASKED_READING or not n.startswith("read_masked"))]
    judge = [i for i, n in enumerate(header) if n.startswith("judge_")]
    occ = defaultdict(list)
    for r in rows[1:]:
        if not r:
            continue
        f = r.split("\t")
        v = [float(x) for x in f[5:]]
        rv = [v[i] for i in read]
        bad = any(math.isnan(x) for x in rv)
        jv = None if bad or not judge else [v[i] for i in judge]
        occ[(int(f[0]), int(f[1]))].append(
            (f[2], f[4], [v[i] for i in plain], None if bad else rv, jv))
    return occ


def allwords_items(tool, thesaurus, sents, model, le, morphy):
    lines = list(sents)
    occ = run_features(tool, thesaurus, lines, model)
    items = []
    for (ln, start), alts in occ.items():
        line = lines[ln]
        found = train.annotation_at(line, start, alts[0][0], sents, le, morphy)
        if not found:
            continue
        pos, gold = found
        labels = [train.acceptable(alt, pos, gold, le, morphy) for _, alt, *_ in alts]
        items.append(make_item(alts, labels, ln, line, start))
    return items, sum(len(v) for v in sents.values())


def make_item(alts, labels, doc, text, start):
    return dict(text=text, start=start, alts=[a[1] for a in alts], plain=[a[2] for a in alts], read=None if any(a[3] is None for a in alts)
                else [a[3] for a in alts], labels=labels, doc=doc,
                pairs=[(a[0].lower(), a[1].strip().lower()) for a in alts])


def swords_items(tool, thesaurus, path, model, le, morphy, coinco_lines):
    with gzip.open(path, "rt", encoding="utf-8") as fh:
        d = json.load(fh)
    subs = defaultdict(list)
    for sid, s in d["substitutes"].items():
        subs[s["target_id"]].append((s["substitute"], d["substitute_labels"][sid]))
    targets = sorted(d["targets"].items(), key=lambda t: (d["contexts"][t[1]["context_id"]]
                                                            ["context"], t[1]["offset"]))
    contexts = sorted({d["contexts"][t["context_id"]]["context"] for _, t in targets})
    index = {c: i for i, c in enumerate(contexts)}
    lines = [BREAKS.sub(" ", c) for c in contexts]
    occ = run_features(tool, thesaurus, lines, model)
    # The document order of a context: that of the first CoInCo sentence it holds.
    order = {}
    for i, line in enumerate(lines):
        order[i] = next((j for j, s in enumerate(coinco_lines) if s.replace(" ", "") in
                         line.replace(" ", "")), None)
    items = []
    for tid, t in targets:
        ctx = d["contexts"][t["context_id"]]["context"]
        ln = index[ctx]
        start = len(ctx[:t["offset"]].encode("utf-8"))
        alts = occ.get((ln, start))
        if not alts or alts[0][0] != t["target"]:
            continue
        pos = UD2WN.get(t["pos"], "?")
        judged = []
        for s, lab in subs[tid]:
            lab = [x for x in lab if x != "UNSURE"]
            if lab:
                n = le.norm(s)
                judged.append(({n} | morphy.bases(n, pos), lab.count("TRUE") / len(lab) > 0.5))
        labels = []
        for word, alt, *_ in alts:
            an = le.norm(alt)
            af = {an} | morphy.bases(an, pos)
            hits = [ok for forms, ok in judged if af & forms]
            labels.append(None if not hits else (1 if sum(hits) * 2 > len(hits) else 0))
        items.append(make_item(alts, labels, order[ln] if order[ln] is not None else ln,
                               lines[ln], start))
    return items, len(d["targets"])


def xs_of(item):
    if item["read"] is None:
        return None
    return np.array([p + r for p, r in zip(item["plain"], item["read"])])


def fit(items, l2):
    xs, ys = [], []
    for it in items:
        x = xs_of(it)
        if x is None:
            continue
        for row, y in zip(x, it["labels"]):
            if y is not None:
                xs.append(row)
                ys.append(y)
    return logistic(xs, ys, l2)


def logistic(xs, ys, l2, iterations=30, tolerance=1e-7):
    """Newton's method on the L2-penalised log-loss (the bias, the first column, unpenalised)."""
    x = np.asarray(xs)
    y = np.asarray(ys, dtype=float)
    w = np.zeros(x.shape[1])
    reg = np.full(x.shape[1], l2)
    reg[0] = 0
    for _ in range(iterations):
        p = 1 / (1 + np.exp(-np.clip(x @ w, -30, 30)))
        g = x.T @ (p - y) + reg * w
        h = (x * (p * (1 - p))[:, None]).T @ x + np.diag(reg + 1e-6)
        step = np.linalg.solve(h, g)
        w -= step
        if np.abs(step).max() < tolerance:
            break
    return w


def chances(item, w, plain_w, adjust, max_drop=3.0):
    x = xs_of(item)
    adj = np.array([adjust.get(p, 0.0) for p in item["pairs"]])
    if x is not None:
        return 1 / (1 + np.exp(-np.clip(x @ w + adj, -30, 30)))
    out = []
    for f, a in zip(item["plain"], adj):
        if f[8] == 0 and f[10] == 0 and f[1] < -max_drop:
            out.append(0.0)
        else:
            out.append(train.sigmoid(sum(p * q for p, q in zip(plain_w, f)) + a))
    return np.array(out)


def simulate(items, total, w, plain_w, bar, adjust=None, relative=0.8, sharpness=3.0,
             plain_bar=0.39, reader_relative=0.9):
    """(precision, coverage, replaced) with the chooser's policy; a share of 100%. The kept
    alternatives are those at the bar and within `relative` (read: `reader_relative`) of the
    best one's chance."""
    adjust = adjust or {}
    replaced, good, judged = 0, 0.0, 0.0
    chosen = []
    for it in items:
        ch = chances(it, w, plain_w, adjust)
        b = bar if it["read"] is not None else plain_bar
        r = reader_relative if it["read"] is not None else relative
        best = ch.max()
        kept = [k for k in range(len(ch)) if ch[k] >= b and ch[k] >= r * best]
        if not kept:
            continue
        wt = np.array([ch[k] ** sharpness for k in kept])
        wt /= wt.sum()
        replaced += 1
        for p, k in zip(wt, kept):
            if it["labels"][k] is not None:
                judged += p
                good += p * it["labels"][k]
        chosen.append((float(np.dot(wt, [ch[k] for k in kept])), it, kept, wt))
    return (good / judged if judged else 0.0), replaced / total, chosen


BINS = [0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.7, 0.8, 1.01]


def add_doubt(hist, chosen, w, plain_w):
    """Adds the draw's weight of each kept alternative, and its acceptable part, to the bin
    of its chance (as doubtful.py bins the plain fit's)."""
    for _, it, kept, wt in chosen:
        ch = chances(it, w, plain_w, {})
        for p, k in zip(wt, kept):
            if it["labels"][k] is None:
                continue
            b = next(j for j, e in enumerate(BINS) if ch[k] < e)
            hist[b][0] += p
            hist[b][1] += p * it["labels"][k]


def dump_close(path, name, th, chosen, w, plain_w, gap=0.15):
    """Appends the held-out occurrences whose two best kept alternatives are close (chances
    within `gap`), for measuring a rerank: set, thesaurus, text, byte start, word, and per
    alternative its text, chance, draw weight and label."""
    with open(path, "a", encoding="utf-8") as fh:
        for _, it, kept, wt in chosen:
            if len(kept) < 2:
                continue
            ch = chances(it, w, plain_w, {})
            order = sorted(range(len(kept)), key=lambda i: -ch[kept[i]])
            k1, k2 = kept[order[0]], kept[order[1]]
            if ch[k1] - ch[k2] > gap:
                continue
            fh.write(json.dumps(dict(set=name, thesaurus=th, text=it["text"], start=it["start"],
                                     word=it["pairs"][0][0], alts=[
                                         dict(alt=it["alts"][kept[i]], chance=float(ch[kept[i]]),
                                              weight=float(wt[i]), label=it["labels"][kept[i]])
                                         for i in order])) + "\n")


def print_doubt(name, hist):
    total = sum(h[0] for h in hist) or 1.0
    print("held out, %s: %.0f judged replacements" % (name, total))
    low, running = 0.0, 0.0
    for edge, (n, good) in zip(BINS, hist):
        running += n
        if n:
            print("  chance [%.2f, %.2f)  share %5.1f%%  up to here %5.1f%%  acceptable %5.1f%%"
                  % (low, edge, 100 * n / total, 100 * running / total, 100 * good / n))
        low = edge


def share_figures(chosen, total, share):
    """Precision and coverage of the surest `share` of the replacements."""
    chosen = sorted(chosen, key=lambda c: -c[0])[:int(len(chosen) * share)]
    good = judged = 0.0
    for _, it, kept, wt in chosen:
        for p, k in zip(wt, kept):
            if it["labels"][k] is not None:
                judged += p
                good += p * it["labels"][k]
    return (good / judged if judged else 0.0), len(chosen) / total


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--features", required=True)
    ap.add_argument("--thesaurus", action="append", required=True)
    ap.add_argument("--model", required=True)
    ap.add_argument("--eval-dir", required=True)
    ap.add_argument("--l2", type=float, default=1.0)
    ap.add_argument("--min-chance", type=float, default=0.39)
    ap.add_argument("--good-min-chance", type=float, default=0.39)
    ap.add_argument("--plain-min-chance", type=float, default=0.39)
    ap.add_argument("--reader-relative", type=float, default=0.9,
                    help="keep a read alternative within this share of the best chance")
    ap.add_argument("--pairs", action="store_true", help="also measure the learned pairs")
    ap.add_argument("--sweep", action="store_true")
    ap.add_argument("--masked-reading", action="store_true",
                    help="add the reading with the original's pieces masked to the features")
    ap.add_argument("--precision", choices=["float", "int8"],
                    help="the encoder's precision (fit-features' default when not given)")
    ap.add_argument("--write")
    ap.add_argument("--dump-close", help="append the held-out close cases to this file")
    a = ap.parse_args()
    global MASKED_READING, PRECISION
    MASKED_READING = a.masked_reading
    PRECISION = a.precision
    if a.write and a.masked_reading:
        ap.error("--write: the chooser weighs no masked reading yet")
    sets, le = train.load_sets(a.eval_dir)
    morphy = le.Morphy(le.DEFAULT_WORDNET)
    plain_w = read_plain_weights()
    data = {}  # (thesaurus, set) -> (items, annotated words)
    for th in a.thesaurus:
        for name in ("coinco", "ls07"):
            data[(th, name)] = allwords_items(a.features, th, sets[name], a.model, le, morphy)
        data[(th, "swords")] = swords_items(a.features, th, os.path.join(
            a.eval_dir, "data", "swords", "swords-v1.1_test.json.gz"), a.model, le, morphy,
            list(sets["coinco"]))
    # Halves of CoInCo+SWORDS by document order.
    cut = len(sets["coinco"]) // 2
    parts = {}
    for (th, name), (items, total) in data.items():
        if name == "ls07":
            parts[(th, name)] = (items, total)
            continue
        for h, sel in (("1", [it for it in items if it["doc"] < cut]),
                       ("2", [it for it in items if it["doc"] >= cut])):
            parts[(th, name + "-" + h)] = (sel, total * len(sel) / max(1, len(items)))
    halves = ["coinco-1", "coinco-2", "swords-1", "swords-2"]
    folds = [(["ls07"], halves), (halves, ["ls07"]),
             (["ls07", "coinco-1", "swords-1"], ["coinco-2", "swords-2"]),
             (["ls07", "coinco-2", "swords-2"], ["coinco-1", "swords-1"])]
    for (th, n), (items, _) in sorted(data.items()):
        print("%s %s: %d occurrences, %.1f%% read" % (os.path.basename(th), n, len(items), 100 *
              sum(it["read"] is not None for it in items) / max(1, len(items))))
    doubt = defaultdict(lambda: [[0.0, 0.0] for _ in BINS])
    for fold_on, check in folds:
        train_items = [it for (th, n), (items, _) in parts.items() if n in fold_on
                       for it in items]
        w = fit(train_items, a.l2)
        adjust = {}
        if a.pairs:
            stats = train.pair_stats([(n.split("-")[0], [(None, it["labels"], None, None,
                                                          it["pairs"]) for it in items])
                                      for (th, n), (items, _) in parts.items()
                                      if n in fold_on and not n.startswith("swords")])
            adjust = train.pair_adjustments(stats, 1)
        for (th, n), (items, total) in sorted(parts.items()):
            if n not in check:
                continue
            bar = bar_for(a, th)
            for label, adj in (("", {}),) + ((("pairs", adjust),) if a.pairs else ()):
                p, c, chosen = simulate(items, total, w, plain_w, bar, adj,
                                        plain_bar=a.plain_min_chance,
                                        reader_relative=a.reader_relative)
                p40, c40 = share_figures(chosen, total, 0.4)
                if a.dump_close and not label:
                    dump_close(a.dump_close, n.split("-")[0], os.path.basename(th), chosen, w,
                               plain_w)
                if not label and fold_on != ["ls07"]:
                    add_doubt(doubt[(os.path.basename(th), n.split("-")[0])], chosen, w, plain_w)
                print("%-13s %-9s <- %-32s %-5s P %.1f%% C %.1f%%  share 40%%: P %.1f%% C %.1f%%"
                      % (os.path.basename(th), n, "+".join(fold_on), label, 100 * p, 100 * c,
                         100 * p40, 100 * c40))
                if a.sweep:
                    row = []
                    for b in (0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6):
                        p, c, _ = simulate(items, total, w, plain_w, b, adj,
                                           plain_bar=a.plain_min_chance,
                                           reader_relative=a.reader_relative)
                        row.append("%.2f:%.1f/%.1f" % (b, 100 * p, 100 * c))
                    print("    " + "  ".join(row))
    for key in sorted(doubt):
        print_doubt(" ".join(key), doubt[key])
    w = fit([it for items, _ in data.values() for it in items], a.l2)
    print("weights:", ", ".join("%.3f" % x for x in w))
    if a.write:
        write_header(a.write, plain_w, w)


def bar_for(a, thesaurus):
    """The reader's bar for a thesaurus file: --good-min-chance for tbs_good.txt."""
    return a.good_min_chance if os.path.basename(thesaurus) == "tbs_good.txt" else a.min_chance


def read_plain_weights():
    return train.header_weights(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                             "..", "fit", "ranker_weights.h"), "kRankerWeights")


def write_header(path, plain_w, w):
    train.write_header(path, plain_w, [float(x) for x in w])


if __name__ == "__main__":
    main()
