#!/usr/bin/env python3
"""Writes the inputs of the whole-process benchmark of sorvanel-cli into a folder: tbs_best.txt,
a colon-format thesaurus of ENTRIES entries (200 000 by default, some 7.8 MB), and
article.txt of about BYTES bytes (10 MB by default), shaped as bench/engine_bench.cpp shapes
its article: one word in five a function word the thesaurus lacks, the others drawn by Zipf's
law from a vocabulary of 40 * words^0.5 names, one in ten capitalised, lines of some 80
characters; and exclude.txt, a 200 000-line --exclude list shaped as BM_RunWithExclusions
shapes its list: words the thesaurus lacks but one in a hundred, one in ten capitalised.
Usage: cli_inputs.py FOLDER [BYTES [ENTRIES]]. Then, for instance:
  /usr/bin/time -v sorvanel-cli --thesaurus-dir FOLDER --seed 1 FOLDER/article.txt >/dev/null
  /usr/bin/time -v wc -w FOLDER/article.txt"""
import bisect
import os
import random
import sys


def word(rng, index):
    w = ""
    while True:
        w += chr(ord("a") + index % 26)
        index //= 26
        if index == 0:
            break
    return w + "".join(chr(ord("a") + rng.randrange(26)) for _ in range(3 + rng.randrange(5)))


def main():
    folder = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000_000
    entries = int(sys.argv[3]) if len(sys.argv) > 3 else 200_000
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(entries)
    names = [word(rng, i) for i in range(entries)]
    with open(os.path.join(folder, "tbs_best.txt"), "w") as f:
        for name in names:
            alts = "|".join(word(rng, rng.randrange(entries)) for _ in range(3))
            f.write(f'"{name}":"{alts}",\n')
    rng = random.Random(size)
    vocabulary = min(entries, int(40 * (size / 6) ** 0.5))
    cumulative = []
    total = 0.0
    for i in range(vocabulary):
        total += 1.0 / (i + 1)
        cumulative.append(total)
    function_words = ["the", "of", "and", "to", "in", "is", "it", "that"]
    out = []
    written = 0
    line = []
    length = 0
    while written < size:
        if rng.randrange(5) == 0:
            w = function_words[rng.randrange(8)]
        else:
            w = names[min(bisect.bisect_left(cumulative, rng.uniform(0, total)), vocabulary - 1)]
        if rng.randrange(10) == 0:
            w = w[0].upper() + w[1:]
        w += ", " if rng.randrange(8) == 0 else " "
        line.append(w)
        length += len(w)
        if length > 80:
            text = "".join(line) + "\n"
            out.append(text)
            written += len(text)
            line = []
            length = 0
    with open(os.path.join(folder, "article.txt"), "w") as f:
        f.write("".join(out))
    rng = random.Random(7)
    with open(os.path.join(folder, "exclude.txt"), "w") as f:
        for i in range(200_000):
            w = names[rng.randrange(entries)] if i % 100 == 0 else word(rng, entries + i)
            if i % 10 == 0:
                w = w[0].upper() + w[1:]
            f.write(w + "\n")


if __name__ == "__main__":
    main()
