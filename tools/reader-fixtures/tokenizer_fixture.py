#!/usr/bin/env python3
"""Writes tests/data/reader/tokenizer_fixture.tsv: texts with the tokens BERT gives them.

The reference is the PyPI `tokenizers` library: BertNormalizer + BertPreTokenizer +
WordPiece (max 100 characters a word, "##" continuations), built from the same vocabulary
file the C++ tokenizer reads, without special tokens, so that "[MASK]" written in a text is
plain text. For the uncased vocabulary the reference is also checked against the model's own
fast tokenizer from transformers (AutoTokenizer), so that the assembly is the real one.

The vocabularies come from the Hub by name (google/bert_uncased_L-2_H-128_A-2, whose vocab.txt
is bert-base-uncased's, and google-bert/bert-base-cased) and are copied beside the fixture,
each in a folder the test opens as a model folder: uncased/vocab.txt, and cased/vocab.txt with
the model's tokenizer_config.json (do_lower_case false).

Texts: the development sentences (LS07 trial, preprocessed and as written in lst_trial.xml;
CoInCo development; SWORDS test contexts, line breaks and all) and made lines: accents,
digits, quotes, dashes, emoji, CJK, 100- to 200-character words, control characters, odd
white space, and characters whose class the reference's Unicode tables give otherwise than
today's Unicode.

Line format (tab-separated): vocabulary (uncased | cased), the text (escaped: \\\\ \\t \\n
\\r, \\xNN for other ASCII controls, \\u{X} for other control, format and separator
characters), the ids, the byte spans "begin:end" in the UTF-8 text, both space-separated.

  /work/venv/bin/python tools/reader-fixtures/tokenizer_fixture.py [--eval-dir ../shared/eval]
"""
import argparse
import gzip
import json
import os
import random
import re
import shutil
import unicodedata

from huggingface_hub import hf_hub_download
from tokenizers import Tokenizer, normalizers, pre_tokenizers
from tokenizers.models import WordPiece

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DATA = os.path.join(ROOT, "tests", "data", "reader")
UNCASED = "google/bert_uncased_L-2_H-128_A-2"
CASED = "google-bert/bert-base-cased"


def read_vocab(path):
    """As the C++ tokenizer reads vocab.txt: lines, "\\r" dropped, a later duplicate wins."""
    raw = open(path, "rb").read().decode("utf-8")
    lines = raw.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    vocab = {}
    for i, line in enumerate(lines):
        vocab[line[:-1] if line.endswith("\r") else line] = i
    return vocab


def reference(vocab, lowercase):
    t = Tokenizer(WordPiece(vocab, unk_token="[UNK]", max_input_chars_per_word=100))
    t.normalizer = normalizers.BertNormalizer(clean_text=True, handle_chinese_chars=True,
                                              strip_accents=None, lowercase=lowercase)
    t.pre_tokenizer = pre_tokenizers.BertPreTokenizer()
    return t


def escape(text):
    out = []
    for ch in text:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif o < 0x20 or o == 0x7F:
            out.append("\\x%02X" % o)
        elif o >= 0x80 and unicodedata.category(ch)[0] in "CZ" and ch != " ":
            out.append("\\u{%X}" % o)
        else:
            out.append(ch)
    return "".join(out)


def byte_spans(text, offsets):
    at = [0]
    for ch in text:
        at.append(at[-1] + len(ch.encode("utf-8")))
    return ["%d:%d" % (at[b], at[e]) for b, e in offsets]


# ---------------------------------------------------------------------------- texts

def development_sentences(eval_dir):
    """(sentences in lower case as the data sets preprocess them, sentences as written)."""
    lower, written = [], []
    for path in ("ls07/lst_trial.preprocessed", "coinco/coinco_dev.preprocessed"):
        seen = set()
        for line in open(os.path.join(eval_dir, "data", path), encoding="utf-8"):
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 4 and fields[3] not in seen:
                seen.add(fields[3])
                lower.append(fields[3])
    xml = open(os.path.join(eval_dir, "data", "ls07", "lst_trial.xml"), encoding="utf-8").read()
    for ctx in re.findall(r"<context>(.*?)</context>", xml, re.S):
        written.append(" ".join(re.sub(r"</?head>", "", ctx).split()))
    with gzip.open(os.path.join(eval_dir, "data", "swords", "swords-v1.1_test.json.gz"),
                   "rt", encoding="utf-8") as fh:
        contexts = sorted({c["context"] for c in json.load(fh)["contexts"].values()})
    return lower, written, contexts


FRAGMENTS = [
    # accents and letters beyond ASCII
    "café", "naïve", "Ångström", "résumé", "Zürich", "façade", "Đà Nẵng", "İstanbul",
    "Straße", "STRASSE", "ǅemal", "Σίσυφος", "ΌΣΟΣ", "Пётр Ильич", "Ærøskøbing", "œuvre",
    "e\u0301cole", "a\u0323\u0301", "ﬁne ﬂour", "Ⅻ", "ℌ", "Ǆ", "ǈ", "ﬀ",
    # digits and numbers
    "3.14159", "1,000,000", "2027-01-02", "10:30pm", "$5.99", "50%", "½", "x²", "٣٤",
    "१२३", "No. 7", "4th", "1990s", "0x1F", "+44 20 7946 0958",
    # quotes and apostrophes
    "“quoted”", "‘single’", "«guillemets»", "„unten“", "don't", "rock'n'roll", "`tick`",
    "\"plain\"", "it’s", "’90s",
    # dashes and punctuation
    "well-known", "em—dash", "en–dash", "a‐hyphen", "figure‒dash", "bar―line", "--", "...",
    "…", "U.S.A.", "C++", "#hashtag", "@user", "e-mail@example.com",
    "https://example.com/a?b=c&d=e", "¿Qué?", "¡Hola!", "§ 3", "•", "※", "⁂", "‽",
    # emoji
    "😀", "👍🏽", "👨‍👩‍👧", "🇫🇷", "❤️", "🥹", "🤖🤖", "✨new✨", "☃", "🦄",
    # CJK and other scripts
    "中文", "日本語のテキスト", "한국어", "漢字かな交じり", "𠀋", "𫠠", "丽", "ｆｕｌｌｗｉｄｔｈ",
    "مرحبا بالعالم", "שָׁלוֹם", "हिन्दी", "ไทย", "ካሳ", "ᚠᚢᚦ", "Ꭰ",
    # characters the reference's tables class otherwise than today's Unicode
    "a\u2e4fb", "x\u061cy", "p\u0890q", "\ua7cb", "\u1c89", "m\u0897n", "t\u10efd",
    # control characters and odd white space
    "nul\x00byte", "bell\x07", "del\x7fete", "esc\x1b[0m", "zero\u200bwidth", "zw\u200dj",
    "\ufeffbom", "soft\u00adhyphen", "rtl\u202eoverride", "private\ue000use", "tab\there",
    "nb\u00a0sp", "em\u2003space", "ideo\u3000space", "line\u2028sep", "crlf\r\nnext",
    "vt\x0bff\x0c", "nel\u0085x", "\ufffdrepl", "ogham\u1680mark",
    # special tokens as text, and WordPiece's own marks
    "[MASK]", "[CLS] x [SEP]", "[UNK]", "##ing", "un##known",
]

LONG_WORDS = [
    "a" * 100, "a" * 101, "é" * 100, "é" * 101, "x" * 200,
    "supercalifragilisticexpialidocious" * 6,
    "pneumonoultramicroscopicsilicovolcanoconiosis" + "s" * 55,
    "pneumonoultramicroscopicsilicovolcanoconiosis" + "s" * 54,
    "中" * 200, "ab" * 100 + ".", "-" * 200,
]

SEPARATORS = [" ", " ", " ", "", "\t", ", ", "-", " — ", "\n", "  "]


def made_lines(rng, count):
    words = FRAGMENTS + LONG_WORDS
    lines = list(words)
    plain = "The quick brown fox jumps over the lazy dog while we watch".split()
    while len(lines) < count:
        parts = []
        for _ in range(rng.randint(2, 9)):
            parts.append(rng.choice(words) if rng.random() < 0.6 else rng.choice(plain))
            parts.append(rng.choice(SEPARATORS))
        line = "".join(parts).strip(" ")
        if rng.random() < 0.3:
            line = line.upper()
        lines.append(line)
    return lines


# ---------------------------------------------------------------------------- output

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--eval-dir", default=os.path.join(ROOT, "..", "..", "shared", "eval"))
    ap.add_argument("--out", default=os.path.join(DATA, "tokenizer_fixture.tsv"))
    a = ap.parse_args()

    folders = {"uncased": os.path.join(DATA, "uncased"), "cased": os.path.join(DATA, "cased")}
    for f in folders.values():
        os.makedirs(f, exist_ok=True)
    shutil.copyfile(hf_hub_download(UNCASED, "vocab.txt"),
                    os.path.join(folders["uncased"], "vocab.txt"))
    shutil.copyfile(hf_hub_download(CASED, "vocab.txt"), os.path.join(folders["cased"], "vocab.txt"))
    shutil.copyfile(hf_hub_download(CASED, "tokenizer_config.json"),
                    os.path.join(folders["cased"], "tokenizer_config.json"))
    assert not json.load(open(os.path.join(folders["cased"], "tokenizer_config.json")))[
        "do_lower_case"]

    refs = {"uncased": reference(read_vocab(os.path.join(folders["uncased"], "vocab.txt")), True),
            "cased": reference(read_vocab(os.path.join(folders["cased"], "vocab.txt")), False)}

    rng = random.Random(20270102)
    lower, written, swords = development_sentences(a.eval_dir)
    made = made_lines(rng, 500)
    rows = ([("uncased", t) for t in lower[:1400]] +
            [("uncased", t) for t in written] +
            [("uncased", t) for t in swords[:200]] +
            [("uncased", t) for t in made] +
            [("cased", t) for t in written[:200]] +
            [("cased", t) for t in swords[200:260]] +
            [("cased", t) for t in made])

    from transformers import AutoTokenizer
    fast = AutoTokenizer.from_pretrained(UNCASED)
    special = re.compile(r"\[(MASK|CLS|SEP|UNK|PAD)\]")
    with open(a.out, "w", encoding="utf-8", newline="\n") as fh:
        fh.write("# Written by tools/reader-fixtures/tokenizer_fixture.py; do not edit.\n"
                 "# vocabulary\ttext\tids\tbyte spans\n")
        for vocab, text in rows:
            enc = refs[vocab].encode(text, add_special_tokens=False)
            if vocab == "uncased" and not special.search(text):
                assert fast(text, add_special_tokens=False)["input_ids"] == enc.ids, text
            fh.write("%s\t%s\t%s\t%s\n" % (vocab, escape(text), " ".join(map(str, enc.ids)),
                                           " ".join(byte_spans(text, enc.offsets))))
    print("%s: %d lines (%d uncased, %d cased)" % (a.out, len(rows),
          sum(v == "uncased" for v, _ in rows), sum(v == "cased" for v, _ in rows)))


if __name__ == "__main__":
    main()
