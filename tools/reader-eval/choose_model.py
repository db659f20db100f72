#!/usr/bin/env python3
"""Which masked language model the reader uses by default: choice quality against speed.

For every annotated target of the development sets (LS07 trial and CoInCo development as
allwords_eval.py reads them, SWORDS test as swords_eval.py does), the Best thesaurus'
alternatives for the target's word (looked up as lexsub_eval.py does) are scored by a model
reading the sentence, and the top one is taken. Rules:

  U    one unmasked pass of the sentence: the log-probability of the alternative at the
       target's first piece; an alternative of several pieces gets the mean of its pieces'
       log-probabilities at that position
  U1   as U, but an alternative of several pieces is chosen only when no one-piece
       alternative exists (the one-piece rule alone)
  UM   as U for one-piece alternatives; an alternative of k > 1 pieces gets the mean of its
       pieces' log-probabilities in a second pass with the target replaced by k [MASK]s
  M    every alternative from the masked pass with as many [MASK]s as it has pieces
  E    the cosine of the target's last-layer vector (unmasked pass) with the mean of the
       alternative's pieces' input embeddings
  order, random   the thesaurus' first alternative, and the mean over its alternatives
  oracle          the best alternative the entry holds: the ceiling of any choice

Figures per set, model and rule: P@1, the share of covered targets whose top choice is
acceptable (LS07/CoInCo: matches an annotator's substitute, WordNet base forms as
lexsub_eval.py; SWORDS: the judged substitutes it matches score > 0.5, among targets whose
choice was judged, "unknown" the share never judged); GAP of the whole ranking (weights: the
annotators' counts, SWORDS: the judged score) over targets with an acceptable alternative
(among the entry's alternatives only, so not comparable with GAP over a whole candidate pool);
"multi" the share of top choices of several pieces and their P@1. Speed: milliseconds per
sentence of the unmasked pass, one sentence at a time, torch.set_num_threads(2), over the
first --timing sentences of LS07 and CoInCo. The scoring itself runs on --threads.

  /work/venv/bin/python tools/reader-eval/choose_model.py --thesaurus build/bin/tbs_best.txt \\
      --eval-dir ../shared/eval [--models google/bert_uncased_L-2_H-128_A-2 ...] [--json out]

Measured on 2027-01-02 (Best thesaurus; targets with alternatives: LS07 204, CoInCo 2990,
SWORDS 456; P@1 in %, ms per sentence of about 30 pieces on 2 threads, PyTorch eager, a
shared machine):

  model                  ms    rule   LS07   CoInCo  SWORDS
  bert_uncased_L-2_H-128  4.5   U     41.7   47.0    35.1
  distilbert-base        50.8   U     46.6   50.2    35.5
                                U1    46.6   50.3    35.5
                                UM    45.6   48.5    35.9
                                M     43.1   48.3    37.3
                                E     44.6   45.1    35.7
  bert-base              78.0   U     46.1   49.9    35.4
                                UM    45.6   49.2    35.6
                                M     42.6   48.7    37.0
  thesaurus order                     36.8   40.4    32.3
  random alternative                  36.9   38.4    30.4
  best alternative (ceiling)          51.5   58.1    43.7

DistilBERT reads as well as bert-base here (within a point, either way) in two thirds of the
time, and in half of it without the masked-LM head over every position, which the reader
needs only at the targets (encoder alone, 200 CoInCo sentences: 24 against 46 ms; with the
head 36 against 60 ms in the same run): the default.
"""
import argparse
import json
import math
import os
import sys
import time
from collections import defaultdict

import torch
from transformers import AutoModelForMaskedLM, AutoTokenizer

MODELS = ["google/bert_uncased_L-2_H-128_A-2", "distilbert/distilbert-base-uncased",
          "google-bert/bert-base-uncased"]
RULES = ["U", "U1", "UM", "M", "E", "order", "random", "oracle"]
MAX_PIECES = 510  # of the sentence, without [CLS] and [SEP]


# ---------------------------------------------------------------------------- targets

def load_targets(eval_dir, thesaurus):
    """{set: [target]}; a target: text, (char begin, end) of the word, its alternatives and
    each one's weight (0 = not acceptable, None = never judged)."""
    sys.path.insert(0, eval_dir)
    import allwords_eval as aw
    import lexsub_eval as le
    import swords_eval as se
    data = os.path.join(eval_dir, "data")
    entries, _ = le.read_thesaurus(thesaurus)
    morphy = le.Morphy(le.DEFAULT_WORDNET)

    def forms(s, pos):
        n = le.norm(s)
        return {n} | morphy.bases(n, pos)

    def alternatives_of(word):
        seen, alts = set(), []
        for a in le.alternatives(entries.get(word.lower(), "")):
            if a.lower() not in seen:
                seen.add(a.lower())
                alts.append(a)
        return alts

    sets = {}
    for name in ("ls07", "coinco"):
        targets = []
        for text, ann in aw.load(name, "dev", data).items():
            toks = text.split(" ")
            starts = [0]
            for t in toks:
                starts.append(starts[-1] + len(t) + 1)
            for ti, (pos, subs) in sorted(ann.items()):
                alts = alternatives_of(toks[ti])
                if not alts:
                    continue
                gold = [(forms(g, pos), c) for g, c in subs]
                weights = [max([c for gf, c in gold if forms(a, pos) & gf], default=0)
                           for a in alts]
                targets.append(dict(text=text, span=(starts[ti], starts[ti] + len(toks[ti])),
                                    alts=alts, weights=weights))
        sets[name] = targets
    targets = []
    for it in se.load_swords(os.path.join(data, "swords", "swords-v1.1_test.json.gz")):
        alts = alternatives_of(it["target"])
        if not alts:
            continue
        subs = [(forms(s, it["pos"]), lab) for s, lab in it["subs"]]
        weights = []
        for a in alts:
            af = forms(a, it["pos"])
            weights.append(se.judge([l for sf, lab in subs if af & sf for l in lab]))
        text = se.BREAKS.sub(" ", it["context"])
        targets.append(dict(text=text, span=(it["offset"], it["offset"] + len(it["target"])),
                            alts=alts, weights=weights))
    sets["swords"] = targets
    return sets


# ---------------------------------------------------------------------------- the model

class Reader:
    def __init__(self, name):
        self.tok = AutoTokenizer.from_pretrained(name)
        self.model = AutoModelForMaskedLM.from_pretrained(name).eval()
        self.emb = self.model.get_input_embeddings().weight.detach()
        self.pieces_cache = {}

    def pieces(self, text):
        if text not in self.pieces_cache:
            self.pieces_cache[text] = self.tok(text, add_special_tokens=False)["input_ids"]
        return self.pieces_cache[text]

    def cut(self, text, span):
        """The sentence's pieces split around the target: (left, target, right), the window
        cut to MAX_PIECES around the target when the sentence is longer."""
        enc = self.tok(text, add_special_tokens=False, return_offsets_mapping=True)
        ids, offs = enc["input_ids"], enc["offset_mapping"]
        inside = [i for i, (b, e) in enumerate(offs) if b < span[1] and e > span[0]]
        first, last = inside[0], inside[-1] + 1
        left, target, right = ids[:first], ids[first:last], ids[last:]
        room = MAX_PIECES - len(target)
        if len(left) + len(right) > room:
            keep_left = min(len(left), max(room // 2, room - len(right)))
            left, right = left[len(left) - keep_left:], right[:room - keep_left]
        return left, target, right

    @torch.no_grad()
    def run(self, sequences):
        """Log-softmax over the vocabulary and last-layer vectors of padded sequences."""
        width = max(len(s) for s in sequences)
        pad = self.tok.pad_token_id
        ids = torch.tensor([s + [pad] * (width - len(s)) for s in sequences])
        mask = torch.tensor([[1] * len(s) + [0] * (width - len(s)) for s in sequences])
        out = self.model(input_ids=ids, attention_mask=mask, output_hidden_states=True)
        return torch.log_softmax(out.logits, dim=-1), out.hidden_states[-1]


def score_set(reader, targets, batch):
    """Per target, per rule, the scores of its alternatives (higher is better)."""
    cls, sep, mask = reader.tok.cls_token_id, reader.tok.sep_token_id, reader.tok.mask_token_id
    cut = [reader.cut(t["text"], t["span"]) for t in targets]
    scores = [dict() for _ in targets]
    # The unmasked pass, once per sentence, read at every target of it.
    by_sentence = defaultdict(list)
    for i, t in enumerate(targets):
        by_sentence[t["text"]].append(i)
    groups = list(by_sentence.values())
    for g0 in range(0, len(groups), batch):
        chunk = groups[g0:g0 + batch]
        seqs = []
        for g in chunk:
            left, target, right = cut[g[0]]
            seqs.append([cls] + left + target + right + [sep])
        logp, hidden = reader.run(seqs)
        for row, g in enumerate(chunk):
            for i in g:
                left, target, right = cut[i]
                if cut[i] != cut[g[0]]:      # a window cut around another target
                    lp, hd = reader.run([[cls] + left + target + right + [sep]])
                    lp, hd = lp[0], hd[0]
                else:
                    lp, hd = logp[row], hidden[row]
                at = 1 + len(left)
                dist, vec = lp[at], hd[at]
                u, e = [], []
                for a in targets[i]["alts"]:
                    p = reader.pieces(a)
                    u.append(float(dist[p].mean()) if p else -1e9)
                    av = reader.emb[p].mean(0) if p else torch.zeros_like(vec)
                    e.append(float(torch.nn.functional.cosine_similarity(vec, av, dim=0)))
                scores[i]["U"], scores[i]["E"] = u, e
    # The masked passes: one per target and number of pieces among its alternatives.
    jobs = []
    for i, t in enumerate(targets):
        for k in sorted({len(reader.pieces(a)) for a in t["alts"] if reader.pieces(a)}):
            left, _, right = cut[i]
            jobs.append((i, k, [cls] + left + [mask] * k + right + [sep], 1 + len(left)))
    masked = {}
    for j0 in range(0, len(jobs), batch):
        chunk = jobs[j0:j0 + batch]
        logp, _ = reader.run([j[2] for j in chunk])
        for row, (i, k, _, at) in enumerate(chunk):
            masked[(i, k)] = logp[row, at:at + k]
    for i, t in enumerate(targets):
        m = []
        for a in t["alts"]:
            p = reader.pieces(a)
            m.append(float(masked[(i, len(p))][torch.arange(len(p)), p].mean()) if p else -1e9)
        single = [len(reader.pieces(a)) == 1 for a in t["alts"]]
        s = scores[i]
        s["M"] = m
        s["UM"] = [u if one else mm for u, mm, one in zip(s["U"], m, single)]
        s["U1"] = [u + (0 if one or not any(single) else -1e6) for u, one in zip(s["U"], single)]
        s["order"] = [-float(j) for j in range(len(t["alts"]))]
        s["oracle"] = [-1.0 if w is None else float(w) for w in t["weights"]]
    return scores


# ---------------------------------------------------------------------------- figures

def gap(weights_ranked):
    w = [x or 0 for x in weights_ranked]
    ideal = sorted(w, reverse=True)

    def ap(xs):
        total, run = 0.0, 0.0
        for i, x in enumerate(xs, 1):
            run += x
            if x > 0:
                total += run / i
        return total

    return ap(w) / ap(ideal) if ap(ideal) > 0 else None


def figures(reader, targets, scores, swords):
    res = {}
    for rule in RULES:
        top_ok = top_n = multi = multi_ok = unknown = 0
        gaps = []
        for t, s in zip(targets, scores):
            w = t["weights"]
            ok = (lambda x: x is not None and x > 0.5) if swords else (lambda x: x > 0)
            if rule == "random":
                judged = [x for x in w if x is not None]
                if judged:
                    top_n += 1
                    top_ok += sum(ok(x) for x in judged) / len(judged)
                continue
            order = sorted(range(len(w)), key=lambda j: -s[rule][j])
            best = order[0]
            g = gap([w[j] for j in order])
            if g is not None:
                gaps.append(g)
            if w[best] is None:
                unknown += 1
                continue
            top_n += 1
            top_ok += ok(w[best])
            if len(reader.pieces(t["alts"][best])) > 1:
                multi += 1
                multi_ok += ok(w[best])
        res[rule] = dict(p1=top_ok / top_n if top_n else 0.0,
                         gap=sum(gaps) / len(gaps) if gaps else 0.0,
                         unknown=unknown / len(targets) if targets else 0.0,
                         multi=multi / top_n if top_n else 0.0,
                         multi_p1=multi_ok / multi if multi else 0.0)
    return res


@torch.no_grad()
def time_per_sentence(reader, sentences):
    torch.set_num_threads(2)
    enc = [reader.tok(s)["input_ids"][:512] for s in sentences]
    reader.run(enc[:1])
    start = time.perf_counter()
    for ids in enc:
        reader.model(input_ids=torch.tensor([ids]))
    took = time.perf_counter() - start
    return 1000 * took / len(enc), sum(map(len, enc)) / len(enc)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog=__doc__.split("\n", 1)[1])
    ap.add_argument("--thesaurus", required=True)
    ap.add_argument("--eval-dir", required=True)
    ap.add_argument("--models", nargs="+", default=MODELS)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--timing", type=int, default=200)
    ap.add_argument("--time-only", action="store_true",
                    help="only the time per sentence of each model (on a quiet machine)")
    ap.add_argument("--json", help="write the figures here as well")
    a = ap.parse_args()
    sets = load_targets(a.eval_dir, a.thesaurus)
    sentences = list(dict.fromkeys(t["text"] for n in ("ls07", "coinco") for t in sets[n]))
    results = {}
    for name in a.models:
        reader = Reader(name)
        ms, length = time_per_sentence(reader, sentences[:a.timing])
        if a.time_only:
            print("%-36s %6.1f ms per sentence (%.0f pieces), 2 threads" % (name, ms, length))
            continue
        torch.set_num_threads(a.threads)
        results[name] = dict(ms_per_sentence=ms, pieces_per_sentence=length, sets={})
        for set_name, targets in sets.items():
            start = time.perf_counter()
            scores = score_set(reader, targets, a.batch)
            results[name]["sets"][set_name] = figures(reader, targets, scores,
                                                      set_name == "swords")
            print("%s %s: %d targets scored in %.0f s" % (name, set_name, len(targets),
                  time.perf_counter() - start), file=sys.stderr)
    if a.time_only:
        return
    print("targets with alternatives: " +
          ", ".join("%s %d" % (n, len(t)) for n, t in sets.items()))
    print("%-36s %-6s %9s %8s   %s" % ("model", "rule", "ms/sent", "", "  ".join(
        "%-33s" % ("%s P@1 GAP multi(P@1)%s" % (n, " unk" if n == "swords" else ""))
        for n in sets)))
    for name, r in results.items():
        for rule in RULES:
            cells = []
            for n in sets:
                f = r["sets"][n][rule]
                cell = "%5.1f %5.1f %4.1f(%4.1f)" % (100 * f["p1"], 100 * f["gap"],
                                                     100 * f["multi"], 100 * f["multi_p1"])
                if n == "swords":
                    cell += " %4.1f" % (100 * f["unknown"])
                cells.append("%-33s" % cell)
            print("%-36s %-6s %9.1f %8s   %s" % (name, rule, r["ms_per_sentence"],
                  "(%.0f pc)" % r["pieces_per_sentence"], "  ".join(cells)))
    if a.json:
        with open(a.json, "w") as fh:
            json.dump(results, fh, indent=1)


if __name__ == "__main__":
    main()
