#!/usr/bin/env python3
"""Trains the context fit's ranker and measures its choice policy.

Runs fit-features over the sentences of the annotated substitution sets (LS07 trial,
CoInCo development list; their files and scorer live in the evaluation folder), labels
every alternative of every annotated word as acceptable or not, and fits a logistic
regression on one set, checked on the other, or on both.  It then simulates the chooser's
policy (keep alternatives whose chance passes min_chance and relative x best, draw by
chance ^ sharpness) and prints, per set: precision of the replacements, annotated words
replaced, and the chance that a replaced word is acceptable under the draw.

It also counts, for every pair (word, alternative) of the thesauri given, how often the
pair was labelled acceptable over the annotated occurrences of the word.  --write-pairs
writes the pairs labelled at least --pair-min-count times as the pair file the fit reads at
run time (tab-separated: word, alternative, acceptable labels, labels); the fit adds
log-odds(smoothed share) - log-odds(PAIR_PRIOR) to the ranker's log-odds, the share being
(acceptable + PAIR_PRIOR * PAIR_STRENGTH) / (labels + PAIR_STRENGTH), as
fit/learned_pairs.h does.  --cross-pairs prints the cross-check: ranker and pairs learned on
one part, measured on another at equal coverage (LS07 <-> CoInCo, and either half of CoInCo
with LS07 -> the other half).

  train.py --features build/bin/fit-features --thesaurus build/bin/tbs_best.txt \
           --eval-dir ../shared/eval [--fit-on coinco|ls07|both] [--write fit/ranker_weights.h] \
           [--write-pairs tools/fit-trainer/tbs_pairs.txt [--pair-thesaurus FILE]...] \
           [--cross-pairs]

The shipped files: --thesaurus tbs_best.txt --thesaurus tbs_good.txt (ranker and pairs),
--pair-thesaurus tbs_better.txt --pair-thesaurus SynDB.php (pairs only).
Python 3 standard library only.
"""
import argparse, math, os, subprocess, sys, tempfile
from collections import defaultdict


def load_sets(eval_dir):
    sys.path.insert(0, eval_dir)
    import allwords_eval as aw
    import lexsub_eval as le
    data_dir = os.path.join(eval_dir, "data")
    sets = {name: aw.load(name, "dev", data_dir) for name in ("coinco", "ls07")}
    return sets, le


def features_for(tool, thesaurus, sents, model=None, reader=None):
    """Runs fit-features; with `model` (a folder or a Hub name) the masked model's columns
    ("reader_...") come too. The ranker's features are the columns before them; the
    reader's go, when a dict `reader` is given, to reader[(line, start)]: one dict of them
    by name per alternative."""
    lines = list(sents)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")
        path = fh.name
    cmd = [tool, thesaurus, path] + (["--model", model] if model else [])
    out = subprocess.run(cmd, capture_output=True, check=True).stdout
    os.unlink(path)
    rows = out.decode("utf-8", "replace").split("\n")
    header = rows[0].split("\t")
    names = [n for n in header[5:] if not n.startswith("reader_")]
    reader_names = header[5 + len(names):]
    occ = defaultdict(list)   # (line, start) -> [(word, alt, features)]
    for r in rows[1:]:
        if not r:
            continue
        f = r.split("\t")
        values = [float(x) for x in f[5:]]
        key = (int(f[0]), int(f[1]))
        occ[key].append((f[2], f[4], values[:len(names)]))
        if reader is not None and reader_names:
            reader.setdefault(key, []).append(dict(zip(reader_names, values[len(names):])))
    return lines, occ, names


def annotation_at(line, start, word, sents, le, morphy):
    """The annotation of the whole token of `line` at byte `start`, when it is `word`: its part
    of speech and the base forms of each acceptable substitute; None for any other
    occurrence (inside a token, another word, not annotated)."""
    # token index of the byte offset (tokens are separated by single spaces)
    prefix = line.encode("utf-8")[:start].decode("utf-8", "replace")
    if prefix and not prefix.endswith(" "):
        return None
    tok = prefix.count(" ")
    toks = line.split(" ")
    if tok >= len(toks) or toks[tok] != word:
        return None
    ann = sents[line].get(tok)
    if not ann:
        return None
    pos, subs = ann
    return pos, [({le.norm(g)} | morphy.bases(le.norm(g), pos)) for g, _ in subs]


def acceptable(alt, pos, gold, le, morphy):
    """1 when `alt` or one of its base forms is among an annotation's substitutes, else 0."""
    an = le.norm(alt)
    af = {an} | morphy.bases(an, pos)
    return 1 if any(af & g for g in gold) else 0


def label(lines, occ, sents, le, morphy):
    """[(features list, labels list)] per annotated whole-token occurrence, plus totals."""
    items = []
    for (ln, start), alts in occ.items():
        line = lines[ln]
        found = annotation_at(line, start, alts[0][0], sents, le, morphy)
        if not found:
            continue
        pos, gold = found
        feats, labels, pairs = [], [], []
        for word, alt, fv in alts:
            labels.append(acceptable(alt, pos, gold, le, morphy))
            feats.append(fv)
            pairs.append((word.lower(), alt.strip().lower()))
        items.append((feats, labels, ln, start, pairs))
    annotated = sum(len(v) for v in sents.values())
    return items, annotated


def sigmoid(z):
    return 1.0 / (1.0 + math.exp(-max(-30.0, min(30.0, z))))


def fit(items, dims, l2=1.0, iters=25):
    xs = [fv for it in items for fv in it[0]]
    ys = [y for it in items for y in it[1]]
    w = [0.0] * dims
    for _ in range(iters):
        g = [l2 * wi for wi in w]
        g[0] -= l2 * w[0]
        h = [[0.0] * dims for _ in range(dims)]
        for i in range(dims):
            if i:
                h[i][i] += l2
        for x, y in zip(xs, ys):
            p = sigmoid(sum(a * b for a, b in zip(w, x)))
            r = p - y
            s = p * (1 - p)
            for i in range(dims):
                if x[i] == 0:
                    continue
                g[i] += r * x[i]
                xi = s * x[i]
                hi = h[i]
                for j in range(dims):
                    if x[j]:
                        hi[j] += xi * x[j]
        for i in range(dims):
            h[i][i] += 1e-6
        step = solve(h, g)
        w = [a - b for a, b in zip(w, step)]
        if max(abs(s) for s in step) < 1e-6:
            break
    return w


def solve(a, b):
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        if abs(m[c][c]) < 1e-12:
            continue
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                if f:
                    for k in range(c, n + 1):
                        m[r][k] -= f * m[c][k]
    return [m[i][n] / m[i][i] if abs(m[i][i]) > 1e-12 else 0.0 for i in range(n)]


def pair_stats(labelled):
    """{(word, alternative): [acceptable, labels]} over [(set name, items)]; an occurrence
    that several thesauri offer the same pair at counts once."""
    stats = defaultdict(lambda: [0, 0])
    seen = set()
    for name, items in labelled:
        for feats, labels, ln, start, pairs in items:
            for pair, y in zip(pairs, labels):
                if (name, ln, start, pair) in seen:
                    continue
                seen.add((name, ln, start, pair))
                stats[pair][0] += y
                stats[pair][1] += 1
    return stats


PAIR_PRIOR = 0.4
PAIR_STRENGTH = 2.0


def log_odds(p):
    return math.log(p / (1.0 - p))


def pair_adjustments(stats, min_count):
    """{pair: what its labels add to the ranker's log-odds}, as the fit computes it."""
    return {p: log_odds((g + PAIR_PRIOR * PAIR_STRENGTH) / (n + PAIR_STRENGTH)) - log_odds(PAIR_PRIOR)
            for p, (g, n) in stats.items() if n >= min_count}


def simulate(items, annotated, w, min_chance, relative, sharpness, max_drop=3.0, adjust=None):
    adjust = adjust or {}
    replaced = 0.0
    good = 0.0
    for feats, labels, _, _, pairs in items:
        # features 1, 8, 10: delta, alternative unknown, original unknown (as the chooser)
        ch = [0.0 if (x[8] == 0 and x[10] == 0 and x[1] < -max_drop)
              else sigmoid(sum(a * b for a, b in zip(w, x)) + adjust.get(pair, 0.0))
              for x, pair in zip(feats, pairs)]
        best = max(ch)
        kept = [k for k, c in enumerate(ch) if c >= min_chance and c >= relative * best]
        if not kept:
            continue
        wt = [ch[k] ** sharpness for k in kept]
        tot = sum(wt)
        replaced += 1
        good += sum(wt[i] / tot * labels[k] for i, k in enumerate(kept))
    return (good / replaced if replaced else 0.0), replaced / annotated


def coverage_bar(items, annotated, w, coverage, a, adjust=None):
    """The min_chance that replaces `coverage` of the annotated words."""
    lo, hi = 0.0, 1.0
    for _ in range(16):
        mid = (lo + hi) / 2
        if simulate(items, annotated, w, mid, a.relative, a.sharpness, a.max_drop, adjust)[1] > coverage:
            lo = mid
        else:
            hi = mid
    return lo


def write_pairs(path, stats, pairs, sources):
    with open(path, "w", encoding="utf-8") as fh:
        fh.write("# How often annotators accepted each pair (word, alternative) in the sentences\n"
                 "# where the word stood: the context fit moves the pair's chance toward it.\n"
                 "# Matched ignoring letter case. Written by tools/fit-trainer/train.py from %s.\n"
                 "# word<TAB>alternative<TAB>acceptable labels<TAB>labels\n" % sources)
        for word, alt in sorted(pairs):
            g, n = stats[(word, alt)]
            fh.write("%s\t%s\t%d\t%d\n" % (word, alt, g, n))


def header_weights(path, name):
    """The weights of array `name` in the header at `path`; [] when it holds none."""
    import re
    if not os.path.exists(path):
        return []
    text = open(path).read()
    if name + "[" not in text:
        return []
    body = text.split(name + "[", 1)[1].split("{", 1)[1].split("}", 1)[0]
    return [float(x) for x in re.findall(r"-?\d+\.\d+", body)]


def write_header(path, w, reader_w=None):
    """Writes both rankers' weights: `w` the plain one's, `reader_w` the reader's (None: as
    the header at `path` holds them, written by reader_train.py)."""
    if reader_w is None:
        reader_w = header_weights(path, "kReaderRankerWeights")

    def rows(ws):
        values = ["%.4ff" % x for x in ws]
        return ",\n".join("    " + ", ".join(values[i:i + 6]) for i in range(0, len(values), 6))
    with open(path, "w") as fh:
        fh.write("// The weights of the fit's logistic rankers, fitted on annotated substitutions:\n"
                 "// the plain one by tools/fit-trainer/train.py, one per feature (see kFeatureNames);\n"
                 "// the reader's by tools/fit-trainer/reader_train.py, one per feature of\n"
                 "// kFeatureNames then of kReaderFeatureNames.\n"
                 "#pragma once\n\nnamespace sorvanel::fit {\n\n"
                 "// clang-format off\n"
                 "inline constexpr float kRankerWeights[%d] = {\n%s};\n\n"
                 "inline constexpr float kReaderRankerWeights[%d] = {\n%s};\n"
                 "// clang-format on\n\n"
                 "}  // namespace sorvanel::fit\n" % (len(w), rows(w), len(reader_w), rows(reader_w)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--features", required=True, help="the fit-features program")
    ap.add_argument("--model", help="a masked model (folder or Hub name) whose readings "
                    "fit-features adds; this ranker does not weigh them (reader_train.py's does)")
    ap.add_argument("--thesaurus", action="append", required=True)
    ap.add_argument("--eval-dir", required=True)
    ap.add_argument("--fit-on", default="both", choices=["coinco", "ls07", "both"])
    ap.add_argument("--l2", type=float, default=1.0)
    ap.add_argument("--min-chance", type=float, default=0.33)
    ap.add_argument("--relative", type=float, default=0.8)
    ap.add_argument("--sharpness", type=float, default=3.0)
    ap.add_argument("--max-drop", type=float, default=3.0)
    ap.add_argument("--sweep", action="store_true", help="precision/coverage over min_chance")
    ap.add_argument("--write", help="write the weights as a C++ header")
    ap.add_argument("--pair-min-count", type=int, default=1)
    ap.add_argument("--pair-thesaurus", action="append", default=[],
                    help="a further thesaurus whose pairs are counted, not trained on")
    ap.add_argument("--write-pairs", help="write the pairs' labels counted on both sets")
    ap.add_argument("--cross-pairs", action="store_true",
                    help="measure pairs learned on one set on the other, at equal coverage")
    a = ap.parse_args()
    sets, le = load_sets(a.eval_dir)
    morphy = le.Morphy(le.DEFAULT_WORDNET)
    data = {}
    names = None
    for th in a.thesaurus:
        for name, sents in sets.items():
            lines, occ, names = features_for(a.features, th, sents, a.model)
            items, annotated = label(lines, occ, sents, le, morphy)
            data[(th, name)] = (items, annotated)
    dims = len(names)
    train = [it for (th, name), (items, _) in data.items()
             if a.fit_on in ("both", name) for it in items]
    if a.cross_pairs:
        cross_pairs(data, a, dims)
    if a.write_pairs:
        labelled = [(name, items) for (th, name), (items, _) in data.items()]
        for th in a.pair_thesaurus:
            for name, sents in sets.items():
                lines, occ, _ = features_for(a.features, th, sents, a.model)
                labelled.append((name, label(lines, occ, sents, le, morphy)[0]))
        stats = pair_stats(labelled)
        pairs = pair_adjustments(stats, a.pair_min_count)
        write_pairs(a.write_pairs, stats, pairs, "the LS07 trial and CoInCo development sets, "
                    "alternatives of " + ", ".join(os.path.basename(t) for t in
                                                   a.thesaurus + a.pair_thesaurus))
        print("pairs: %d written to %s" % (len(pairs), a.write_pairs))
    w = fit(train, dims, a.l2)
    if a.write:
        write_header(a.write, w)
    print("weights:", ", ".join("%s %.3f" % (n, x) for n, x in zip(names, w)))
    for (th, name), (items, annotated) in sorted(data.items()):
        base_p = sum(sum(l) / len(l) for _, l, _, _, _ in items) / max(1, len(items))
        base_c = len(items) / annotated
        p, c = simulate(items, annotated, w, a.min_chance, a.relative, a.sharpness, a.max_drop)
        print("%-28s %-6s random: P %.1f%% C %.1f%%   fit: P %.1f%% C %.1f%%" % (
            os.path.basename(th), name, 100 * base_p, 100 * base_c, 100 * p, 100 * c))
    if a.sweep:
        for (th, name), (items, annotated) in sorted(data.items()):
            row = []
            for mc in [0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5]:
                p, c = simulate(items, annotated, w, mc, a.relative, a.sharpness, a.max_drop)
                row.append("%.2f:%.1f/%.1f" % (mc, 100 * p, 100 * c))
            print("%-14s %-6s %s" % (os.path.basename(th), name, "  ".join(row)))


def cross_pairs(data, a, dims):
    """Pairs and ranker learned on one part, measured on another at the coverage the bar
    gives there without pairs: LS07 <-> CoInCo, and each half of CoInCo (by sentence) with
    LS07 -> the other half."""
    parts = {}
    for (th, name), (items, annotated) in data.items():
        if name == "coinco":
            cut = max(it[2] for it in items) // 2
            first = [it for it in items if it[2] <= cut]
            second = [it for it in items if it[2] > cut]
            parts[(th, "coinco-1")] = (first, annotated * len(first) / len(items))
            parts[(th, "coinco-2")] = (second, annotated * len(second) / len(items))
        parts[(th, name)] = (items, annotated)
    folds = [(["coinco"], "ls07"), (["ls07"], "coinco"),
             (["coinco-1", "ls07"], "coinco-2"), (["coinco-2", "ls07"], "coinco-1")]
    for train_on, check in folds:
        w = fit([it for (th, n), (items, _) in parts.items() if n in train_on for it in items],
                dims, a.l2)
        stats = pair_stats([(n.split("-")[0], items) for (th, n), (items, _) in parts.items()
                            if n in train_on])
        adjust = pair_adjustments(stats, a.pair_min_count)
        for (th, n), (items, annotated) in sorted(parts.items()):
            if n != check:
                continue
            bar = coverage_bar(items, annotated, w,
                               simulate(items, annotated, w, a.min_chance, a.relative,
                                        a.sharpness, a.max_drop)[1], a)
            p0, c0 = simulate(items, annotated, w, bar, a.relative, a.sharpness, a.max_drop)
            bar_p = coverage_bar(items, annotated, w, c0, a, adjust)
            p1, c1 = simulate(items, annotated, w, bar_p, a.relative, a.sharpness, a.max_drop,
                              adjust)
            print("%-16s %-9s <- %-16s %5d pairs: P %.1f%% -> %.1f%% at C %.1f%% / %.1f%%" % (
                os.path.basename(th), n, "+".join(train_on), len(adjust), 100 * p0, 100 * p1,
                100 * c0, 100 * c1))


if __name__ == "__main__":
    main()
