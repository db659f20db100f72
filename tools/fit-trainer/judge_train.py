#!/usr/bin/env python3
"""Trains the judge (fit/judge.h): the probability that a reader accepts an alternative.

Runs fit-features --model --masked-reading over the annotated sets (LS07
trial, CoInCo development, and the SWORDS test contexts, which are CoInCo development
sentences and so stay on CoInCo's side of every split), labels each alternative as
reader_train.py does, and fits a logistic regression over the judge's features
(JudgeFeatureName's, the columns "judge_..."). The learned pair's feature is filled here,
never from the pairs file: an item's pair figure comes from the labels of the other blocks
only (LS07 in two blocks, CoInCo and SWORDS in four by document order), so that no label
judges its own pair; at run time the pairs file of all the labels stands in.

It prints, for the judge and beside it the reader's ranker (fit/ranker_weights.h's features,
refitted on the same fold), the cross-fitted figures: fitted on one part, measured on the
other, both ways (LS07 <-> CoInCo+SWORDS, and the two halves of CoInCo+SWORDS by document
order with LS07 on the fitting side), at each bar of --sweep: precision and coverage at a
share of 100%, precision of the surest 40%, the share of replacements under the doubt bar
and the precision of the others, and the leave-alone AUC (how well the best alternative's
chance tells an occurrence with an acceptable alternative from one with none).

--write FILE writes fit/judge_weights.h, fitted on every set; --fixture FILE writes a few
rows of features with the chance the fitted weights give them, for the C++ check
(tests/data/judge_fixture.tsv). The shipped weights:

  judge_train.py --features build/bin/fit-features --thesaurus build/bin/tbs_best.txt \\
      --thesaurus build/bin/tbs_good.txt --thesaurus build/bin/tbs_better.txt \\
      --thesaurus build/bin/SynDB.php --model distilbert/distilbert-base-uncased \\
      --eval-dir ../shared/eval \\
      --write fit/judge_weights.h --fixture tests/data/judge_fixture.tsv

--hard names the guards that bar an alternative (fit/judge.h's
Barred); --drop, --no-pairs, --word-prior, --mlp and --masked-pass measure other judges.
Needs numpy. Feature files are kept in --cache (default /tmp/sorvanel-judge-cache).
"""
import argparse, hashlib, json, math, os, subprocess, sys, tempfile
from collections import defaultdict

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train  # noqa: E402
import reader_train  # noqa: E402

CACHE = "/tmp/sorvanel-judge-cache"
THREADS = 4
FLAGS = ["--masked-reading"]  # the reading the run reads with


def source_digest():
    """A digest of the sources the features come from, so that a feature file is used again
    only while they stand as they did."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    h = hashlib.sha1()
    for folder in ("fit", "reader"):
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if name.endswith((".cpp", ".h", ".inc")) and "weights" not in name:
                with open(os.path.join(root, folder, name), "rb") as fh:
                    h.update(fh.read())
    with open(os.path.join(root, "tools", "fit-trainer", "fit_features.cpp"), "rb") as fh:
        h.update(fh.read())
    return h.hexdigest()


def run_features(tool, thesaurus, lines, model):
    """{(line, byte start): [(word, alternative, plain, read or None, judge or None)]}"""
    key = hashlib.sha1(("\n".join(lines) + "\0" + os.path.abspath(thesaurus) + "\0" + model +
                        "\0" + " ".join(FLAGS) + source_digest()).encode()).hexdigest()[:16]
    os.makedirs(CACHE, exist_ok=True)
    cached = os.path.join(CACHE, key + ".tsv")
    if not os.path.exists(cached):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="utf-8") as fh:
            fh.write("\n".join(lines) + "\n")
            path = fh.name
        out = subprocess.run([tool] + FLAGS + ["--threads", str(THREADS),
                              thesaurus, path, "--model", model], capture_output=True,
                             check=True).stdout
        os.unlink(path)
        with open(cached + ".%d.part" % os.getpid(), "wb") as fh:
            fh.write(out)
        os.replace(cached + ".%d.part" % os.getpid(), cached)
    with open(cached, "rb") as fh:
        text = fh.read().decode("utf-8", "replace")
    header = text[:text.index("\n")].split("\t")
    NAMES[:] = [n[len("judge_"):] for n in header if n.startswith("judge_")]
    return reader_train.parse_features(text)


def make_item(alts, labels, doc, text, start):
    item = ORIGINAL_MAKE_ITEM(alts, labels, doc, text, start)
    item["judge"] = None if any(a[4] is None for a in alts) else [a[4] for a in alts]
    return item


ORIGINAL_MAKE_ITEM = reader_train.make_item
reader_train.run_features = run_features
reader_train.make_item = make_item

PAIR = None  # index of the pair feature among the judge's, from the header names
NAMES = []   # the judge's feature names, from fit-features' header
DOUBT_BARS = (0.5, 0.55, 0.6, 0.65, 0.7)
RESULTS = defaultdict(list)  # (judge|ranker, thesaurus, set) -> [(figures, share 40%, items)]


def logistic(xs, ys, l2):
    return reader_train.logistic(xs, ys, l2, iterations=40, tolerance=1e-8)


def pair_figure(g, n):
    """What a pair's labels add to the log-odds, as fit/learned_pairs.h computes it."""
    return train.log_odds((g + train.PAIR_PRIOR * train.PAIR_STRENGTH) /
                          (n + train.PAIR_STRENGTH)) - train.log_odds(train.PAIR_PRIOR)


def pair_stats(items):
    """{pair: [acceptable, labels]} over labelled LS07 and CoInCo items, one count per
    occurrence and pair however many thesauri offered it."""
    stats = defaultdict(lambda: [0, 0])
    seen = set()
    for it in items:
        if it["set"] == "swords":
            continue
        for pair, y in zip(it["pairs"], it["labels"]):
            k = (it["set"], it["text"], it["start"], pair)
            if y is None or k in seen:
                continue
            seen.add(k)
            stats[pair][0] += y
            stats[pair][1] += 1
    return stats


def word_stats(pstats):
    ws = defaultdict(lambda: [0, 0])
    for (w, _), (g, n) in pstats.items():
        ws[w][0] += g
        ws[w][1] += n
    return ws


WORD_PRIOR = False


def fill_pairs(items, pool, use_pairs):
    """Sets each item's pair feature from the labels of `pool` outside the item's block."""
    by_block = defaultdict(list)
    for it in pool:
        by_block[it["block"]].append(it)
    blocks = sorted(by_block)
    stats = {b: pair_stats(by_block[b]) for b in blocks}
    wstats = {b: word_stats(stats[b]) for b in blocks}
    for it in items:
        if it["judge"] is None:
            continue
        if WORD_PRIOR:
            g = n = 0
            for b in blocks:
                if b == it["block"]:
                    continue
                s = wstats[b].get(it["pairs"][0][0])
                if s:
                    g += s[0]
                    n += s[1]
            v = max(-3.0, min(3.0, pair_figure(g, n))) if n else 0.0
            for row in it["judge"]:
                if len(row) == len(NAMES):
                    row.append(v)
                else:
                    row[-1] = v
        for k, pair in enumerate(it["pairs"]):
            g = n = 0
            if use_pairs:
                for b in blocks:
                    if b == it["block"]:
                        continue
                    s = stats[b].get(pair)
                    if s:
                        g += s[0]
                        n += s[1]
            v = pair_figure(g, n) if n else 0.0
            it["judge"][k][PAIR] = max(-3.0, min(3.0, v))
            it["judge"][k][PAIR + 1] = 1.0 if n else 0.0


def xs_judge(it, mask):
    return np.array(it["judge"])[:, mask]


def xs_ranker(it):
    return np.array([p + r for p, r in zip(it["plain"], it["read"])])


def fit_items(items, xs_of, l2):
    xs, ys = [], []
    for it in items:
        if it["judge"] is None:
            continue
        x = xs_of(it)
        for row, y in zip(x, it["labels"]):
            if y is not None:
                xs.append(row)
                ys.append(y)
    return logistic(xs, ys, l2)


HARD = []  # indices of the judge's guard features that bar an alternative outright


def barred(it, ch):
    """The chances with the alternatives a hard guard bars at 0."""
    if not HARD or it["judge"] is None:
        return ch
    j = np.array(it["judge"])
    ch = np.array(ch)
    for i in HARD:
        ch[j[:, i] > 0] = 0.0
    return ch


def judged_chances(items, w, xs_of):
    return [None if c is None else barred(it, c) for it, c in zip(items, raw_chances(items, w, xs_of))]


def raw_chances(items, w, xs_of):
    if isinstance(w, Mlp):
        return [None if it["judge"] is None else w.chance(xs_of(it)) for it in items]
    return [None if it["judge"] is None else 1 / (1 + np.exp(-np.clip(xs_of(it) @ w, -30, 30)))
            for it in items]


class Mlp:
    """One hidden layer of tanh units over the features, a logistic output."""

    def __init__(self, hidden, alpha, seed=0):
        from sklearn.neural_network import MLPClassifier
        self.model = MLPClassifier(hidden_layer_sizes=(hidden,), activation="tanh", alpha=alpha,
                                   max_iter=400, random_state=seed, early_stopping=False)

    def fit(self, xs, ys):
        self.model.fit(np.asarray(xs), np.asarray(ys))
        return self

    def chance(self, x):
        w1, w2 = self.model.coefs_
        b1, b2 = self.model.intercepts_
        h = np.tanh(x @ w1 + b1)
        return (1 / (1 + np.exp(-np.clip(h @ w2 + b2, -30, 30)))).ravel()


def fit_mlp(items, xs_of, hidden, alpha):
    xs, ys = [], []
    for it in items:
        if it["judge"] is None:
            continue
        for row, y in zip(xs_of(it), it["labels"]):
            if y is not None:
                xs.append(row)
                ys.append(y)
    return Mlp(hidden, alpha).fit(xs, ys)


def simulate(items, chances, total, bar, relative, sharpness=3.0):
    """The chooser's policy at a share of 100%: [(chance, item, kept, weights)]."""
    chosen = []
    for it, ch in zip(items, chances):
        if ch is None:
            continue
        best = ch.max()
        kept = [k for k in range(len(ch)) if ch[k] >= bar and ch[k] >= relative * best]
        if not kept:
            continue
        wt = np.array([ch[k] ** sharpness for k in kept])
        wt /= wt.sum()
        chosen.append((float(np.dot(wt, [ch[k] for k in kept])), it, kept, wt, ch))
    return chosen


def figures(chosen, total, doubt_bar, share=1.0):
    chosen = sorted(chosen, key=lambda c: -c[0])[:int(len(chosen) * share)]
    good = judged = doubt = sure_good = sure = 0.0
    for _, it, kept, wt, ch in chosen:
        for p, k in zip(wt, kept):
            if it["labels"][k] is None:
                continue
            judged += p
            good += p * it["labels"][k]
            if ch[k] < doubt_bar:
                doubt += p
            else:
                sure += p
                sure_good += p * it["labels"][k]
    return dict(p=good / judged if judged else 0, c=len(chosen) / total,
                doubt=doubt / judged if judged else 0, sure=sure_good / sure if sure else 0)


def leave_alone_auc(items, chances):
    """AUC of the best chance of an occurrence for 'the entry holds an acceptable word'."""
    pos, neg = [], []
    for it, ch in zip(items, chances):
        if ch is None:
            continue
        labels = [y for y in it["labels"] if y is not None]
        if not labels:
            continue
        best = max(c for c, y in zip(ch, it["labels"]) if y is not None)
        (pos if any(labels) else neg).append(best)
    if not pos or not neg:
        return float("nan")
    allv = np.array(pos + neg)
    ranks = allv.argsort().argsort() + 1
    rp = ranks[:len(pos)].sum()
    return (rp - len(pos) * (len(pos) + 1) / 2) / (len(pos) * len(neg))


def p_at_1(items, chances):
    hit = n = 0
    for it, ch in zip(items, chances):
        if ch is None:
            continue
        lab = [(c, y) for c, y in zip(ch, it["labels"]) if y is not None]
        if not lab or not any(y for _, y in lab):
            continue
        n += 1
        hit += max(lab)[1]
    return hit / n if n else 0


def main():
    global CACHE, THREADS, PAIR, FLAGS
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--features", required=True)
    ap.add_argument("--thesaurus", action="append", required=True)
    ap.add_argument("--model", required=True)
    ap.add_argument("--eval-dir", required=True)
    ap.add_argument("--cache", default=CACHE)
    ap.add_argument("--threads", type=int, default=THREADS)
    ap.add_argument("--l2", type=float, default=1.0)
    ap.add_argument("--relative", type=float, default=0.9)
    ap.add_argument("--doubt", type=float, default=0.6, help="fit/doubt.h's kDoubtfulBelow")
    ap.add_argument("--report-bar", default="0.30,0.35",
                    help="the bars whose figures the summary averages over the folds")
    ap.add_argument("--bars", default="0.25,0.3,0.35,0.4,0.45,0.5")
    ap.add_argument("--drop", default="", help="judge features to leave out, by name")
    ap.add_argument("--no-pairs", action="store_true")
    ap.add_argument("--word-prior", action="store_true",
                    help="measure a word's own annotator figure as one more feature (it moved "
                    "the sets by 0.3 point or less)")
    ap.add_argument("--hard", default="same_lemma,particle_after",
                    help="guards that bar an alternative outright, by name, as fit/judge.h's "
                    "Barred does")
    ap.add_argument("--mlp", type=int, default=0,
                    help="measure a judge of one hidden layer of this many units (8 and 16 "
                    "chose worse than the logistic one, held out)")
    ap.add_argument("--alpha", type=float, default=1e-3)
    ap.add_argument("--precision", choices=("float", "int8"),
                    help="read in this precision (default: the run's, int8)")
    ap.add_argument("--masked-pass", action="store_true",
                    help="measure an alternative of several pieces read by a masked pass of "
                    "its own, where a run reads it at the first [MASK] of the original's "
                    "masked reading (as good held out, at half the reading's time)")
    ap.add_argument("--write")
    ap.add_argument("--fixture")
    a = ap.parse_args()
    CACHE, THREADS = a.cache, a.threads
    global WORD_PRIOR
    WORD_PRIOR = a.word_prior
    if a.masked_pass:
        FLAGS.append("--masked-pass")
    if a.precision:
        FLAGS.extend(["--precision", a.precision])
    sets, le = train.load_sets(a.eval_dir)
    morphy = le.Morphy(le.DEFAULT_WORDNET)
    data = {}
    cut = len(sets["coinco"]) // 2
    for th in a.thesaurus:
        for name in ("coinco", "ls07"):
            items, total = reader_train.allwords_items(a.features, th, sets[name], a.model, le,
                                                       morphy)
            data[(th, name)] = (items, total)
        data[(th, "swords")] = reader_train.swords_items(
            a.features, th, os.path.join(a.eval_dir, "data", "swords",
                                         "swords-v1.1_test.json.gz"), a.model, le, morphy,
            list(sets["coinco"]))
    names = list(NAMES) + (["word_prior"] if WORD_PRIOR else [])
    PAIR = names.index("pair")
    drop = set(filter(None, a.drop.split(",")))
    HARD[:] = [names.index(n) for n in filter(None, a.hard.split(","))]
    mask = [i for i, n in enumerate(names) if n not in drop]
    ncoinco = len(sets["coinco"])
    for (th, name), (items, _) in data.items():
        for it in items:
            it["set"] = name
            if name == "ls07":
                it["block"] = "ls07-%d" % (it["doc"] % 2)
                it["half"] = "ls07"
            else:
                q = min(3, it["doc"] * 4 // max(1, ncoinco))
                it["block"] = "coinco-%d" % q
                it["half"] = name + ("-1" if it["doc"] < cut else "-2")
    parts = defaultdict(lambda: ([], 0.0))
    for (th, name), (items, total) in data.items():
        for h in sorted({it["half"] for it in items}):
            sel = [it for it in items if it["half"] == h]
            parts[(th, h)] = (sel, total * len(sel) / max(1, len(items)))
    halves = ["coinco-1", "coinco-2", "swords-1", "swords-2"]
    folds = [(["ls07"], halves), (halves, ["ls07"]),
             (["ls07", "coinco-1", "swords-1"], ["coinco-2", "swords-2"]),
             (["ls07", "coinco-2", "swords-2"], ["coinco-1", "swords-1"])]
    bars = [float(b) for b in a.bars.split(",")]
    everything = [it for items, _ in data.values() for it in items]
    for fold_on, check in folds:
        train_items = [it for (th, h), (items, _) in parts.items() if h in fold_on for it in items]
        test_items = [it for (th, h), (items, _) in parts.items() if h in check for it in items]
        # Pair figures: a training item's from the other training blocks, a checked item's
        # from all the training blocks (so never from the checked part's own labels).
        fill_pairs(train_items, train_items, not a.no_pairs)
        saved = {id(it): it["block"] for it in test_items}
        for it in test_items:
            it["block"] = "checked"
        fill_pairs(test_items, train_items, not a.no_pairs)
        for it in test_items:
            it["block"] = saved[id(it)]
        if a.mlp:
            wj = fit_mlp(train_items, lambda it: xs_judge(it, mask), a.mlp, a.alpha)
        else:
            wj = fit_items(train_items, lambda it: xs_judge(it, mask), a.l2)
        wr = fit_items(train_items, xs_ranker, a.l2)
        for (th, h), (items, total) in sorted(parts.items()):
            if h not in check:
                continue
            cj = judged_chances(items, wj, lambda it: xs_judge(it, mask))
            cr = judged_chances(items, wr, xs_ranker)
            print("%s %-9s <- %s   AUC judge %.3f ranker %.3f   P@1 judge %.1f ranker %.1f" % (
                os.path.basename(th), h, "+".join(fold_on), leave_alone_auc(items, cj),
                leave_alone_auc(items, cr), 100 * p_at_1(items, cj), 100 * p_at_1(items, cr)))
            for label, ch in (("judge", cj), ("ranker", cr)):
                row = []
                for b in bars:
                    chosen = simulate(items, ch, total, b, a.relative)
                    f = figures(chosen, total, a.doubt)
                    f40 = figures(chosen, total, a.doubt, 0.4)
                    row.append("%.2f:%.1f/%.1f s40 %.1f d%.0f/%.1f" % (
                        b, 100 * f["p"], 100 * f["c"], 100 * f40["p"], 100 * f["doubt"],
                        100 * f["sure"]))
                    if "%.2f" % b in a.report_bar.split(","):
                        RESULTS[("%.2f" % b, label, os.path.basename(th), h.split("-")[0])].append(
                            (f, f40, figures(chosen, total, a.doubt, 0.6),
                             [figures(chosen, total, d) for d in DOUBT_BARS]))
                print("  %-6s %s" % (label, " | ".join(row)))
    print("summary, doubt under %.2f (held out, mean of the folds):" % a.doubt)
    for key in sorted(RESULTS):
        rs = RESULTS[key]
        mean = lambda f: sum(r[0][f] for r in rs) / len(rs)
        m = lambda i, f: 100 * sum(r[i][f] for r in rs) / len(rs)
        doubts = " ".join("%.2f:%.0f%%/%.1f" % (d, 100 * sum(r[3][j]["doubt"] for r in rs) / len(rs),
                                                100 * sum(r[3][j]["sure"] for r in rs) / len(rs))
                          for j, d in enumerate(DOUBT_BARS))
        print("  %s %-6s %-13s %-7s P %.1f C %.1f s40 %.1f s60 %.1f/%.1f doubt %s" % (
            key + (m(0, "p"), m(0, "c"), m(1, "p"), m(2, "p"), m(2, "c"), doubts)))
    fill_pairs(everything, everything, not a.no_pairs)
    w = fit_items(everything, lambda it: xs_judge(it, mask), a.l2)
    full = np.zeros(len(names))
    full[mask] = w
    print("weights:", ", ".join("%s %.3f" % (n, x) for n, x in zip(names, full)))
    if a.write:
        write_header(a.write, full)
    if a.fixture:
        write_fixture(a.fixture, everything, full)


def write_header(path, w):
    rows = []
    for i in range(0, len(w), 6):
        rows.append("    " + " ".join("%.4ff," % x for x in w[i:i + 6]))
    rows[-1] = rows[-1].rstrip(",")
    with open(path, "w", encoding="utf-8") as fh:
        fh.write("""// The judge's weights (fit/judge.h), one per feature in JudgeFeatureName's order, fitted by
// tools/fit-trainer/judge_train.py on the annotated development sets (LS07 trial, CoInCo
// development, SWORDS test) with the default masked model.
#pragma once

namespace sorvanel::fit {

// clang-format off
inline constexpr float kJudgeWeights[%d] = {
%s};
// clang-format on

}  // namespace sorvanel::fit
""" % (len(w), "\n".join(rows)))


def write_fixture(path, items, w):
    """Rows of features and the chance the written weights give them, rounded as written."""
    w = np.array([float("%.4f" % x) for x in w])
    rng = np.random.default_rng(7)
    picked = [it for it in items if it["judge"] is not None]
    picked = [picked[i] for i in rng.choice(len(picked), 12, replace=False)]
    with open(path, "w", encoding="utf-8") as fh:
        for it in picked:
            x = np.array(it["judge"][0])
            fh.write(" ".join("%.6g" % v for v in x) + "\t%.6f\n" % (1 / (1 + np.exp(-x @ w))))


if __name__ == "__main__":
    main()
