#!/usr/bin/env python3
"""Writes engine/detect_model.cpp: the character statistics the encoding detector scores with.

Sources, all Debian packages and nothing else:
  hunspell-cs, hunspell-sk  the Czech and Slovak dictionaries, every word form the affix rules
                            give (expanded by unmunch from hunspell-tools)
  mythes-sk                 the Slovak thesaurus: its words and phrases
  manpages-cs               the Czech manual pages, groff markup stripped
  libreoffice-help-cs       the Czech help of LibreOffice, HTML stripped (the Slovak help package
                            of this Debian release holds no pages: it falls back to the Czech)
  libreoffice-l10n-cs, -sk  the Czech and Slovak texts of LibreOffice's menus, boxes and messages,
                            from its message catalogues
Of every prose source a quarter is held out (see held_out): the detection benchmark samples
its texts from those, Czech and Slovak apart, and the model never sees them.

Characters fall into a reduced alphabet of CLASSES (the letters folded to lower case, the
accented Czech and Slovak ones each on their own, other letters, digits, separators, kinds of
punctuation and symbols, controls). For each of two languages, Czech (the Czech dictionary and
the manual pages, the help and the messages) and Slovak (the Slovak dictionary, thesaurus and
messages), the script counts pairs of classes and writes
-log2 P(next class | class) in quarter bits, clamped to a byte; and, apart from the letters'
identity, the costs of letter case following letter case. A pair into a class of many letters
(the foreign ones) costs also which of them it is. The character-to-class map is
written as runs of code points.

Run from anywhere: python3 scripts/build_model.py [--install]
  --install  first installs those packages and hunspell-tools through apt-get
"""
import collections
import gzip
import html
import math
import os
import pathlib
import re
import struct
import subprocess
import sys
import unicodedata
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
PACKAGES = ["hunspell-cs", "hunspell-sk", "mythes-sk", "manpages-cs", "libreoffice-help-cs",
            "libreoffice-l10n-cs", "libreoffice-l10n-sk", "hunspell-tools"]
DICTIONARIES = {"cs": "/usr/share/hunspell/cs_CZ", "sk": "/usr/share/hunspell/sk_SK"}

# Texts held out of the model, for the benchmark: the manual pages and help pages whose path
# below the language folder (e.g. "man1/ls.1.gz") has a CRC-32 divisible by HOLD_OUT_MODULUS,
# and the messages whose own text has.
HOLD_OUT_MODULUS = 4

# ---- the reduced alphabet ------------------------------------------------------------------
ACCENTED = "áäčďéěíĺľňóôŕřšťúůýž"
CLASSES = (["separator"] + list("abcdefghijklmnopqrstuvwxyz") + list(ACCENTED) +
           ["other latin letter", "other letter", "digit", "sentence end", "comma",
            "quote or bracket", "«", "»", "dash", "ascii symbol", "symbol", "graphic", "control",
            "no-break space", "foreign"])
CLASS = {name: i for i, name in enumerate(CLASSES)}
assert len(CLASSES) <= 64
LOWER, UPPER, CASELESS = 0, 1, 2

QUOTES = "'\"()[]{}<>„“”‚‘’‹›"
DASHES = "-‐‑‒–—―"


def classify(ch):
    """(class, case) of one character."""
    cp = ord(ch)
    if ch in " \t\n\r\f\v\u2028\u2029\u2002\u2003\u2009":
        return CLASS["separator"], CASELESS
    if ch in "\u00a0\u00ad\u202f":
        return CLASS["no-break space"], CASELESS
    if cp < 0x20 or 0x7F <= cp < 0xA0:
        return CLASS["control"], CASELESS
    if "0" <= ch <= "9":
        return CLASS["digit"], CASELESS
    if ch in ".!?":
        return CLASS["sentence end"], CASELESS
    if ch in ",;:":
        return CLASS["comma"], CASELESS
    if ch in QUOTES:
        return CLASS["quote or bracket"], CASELESS
    if ch in "«»":  # apart from the other quotes: » is ISO 8859-2's ť in Windows 1250
        return CLASS[ch], CASELESS
    if ch in DASHES:
        return CLASS["dash"], CASELESS
    if cp < 0x80 and not ch.isalpha():
        return CLASS["ascii symbol"], CASELESS
    category = unicodedata.category(ch)
    if category.startswith("L"):
        case = UPPER if category == "Lu" or category == "Lt" else LOWER
        low = ch.lower()
        if len(low) == 1 and ("a" <= low <= "z" or low in ACCENTED):
            return CLASS[low], case
        # Letters foreign to both languages keep their case: a capital among small letters is
        # as unlikely for them as for the others.
        if "LATIN" in unicodedata.name(ch, ""):
            return CLASS["other latin letter"], case
        return CLASS["other letter"], case
    if 0x2500 <= cp < 0x2600 or category in ("So", "Sm") and cp >= 0x2190:
        return CLASS["graphic"], CASELESS
    if category[0] in "PS" or category in ("Mn", "Sk") or cp in (0x2122, 0x2030):
        return CLASS["symbol"], CASELESS
    return CLASS["foreign"], CASELESS


# Code points the model tells apart; every other one is foreign.
MAPPED = [(0x0000, 0x0530), (0x2000, 0x2600)]


def class_runs():
    """[(first code point, packed class)]: the class of every code point up to the next run's."""
    runs = []
    foreign = CLASS["foreign"] | CASELESS << 6
    for first, end in MAPPED:
        for cp in range(first, end):
            cls, case = classify(chr(cp))
            packed = cls | case << 6
            if not runs or runs[-1][1] != packed:
                runs.append((cp, packed))
        if runs[-1][1] != foreign:
            runs.append((end, foreign))
    return runs


# ---- the sources ---------------------------------------------------------------------------
def install():
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] +
                   PACKAGES, check=True, env=env)


def dictionary_words(language):
    """Every form the dictionary's affix rules give, one a line."""
    base = DICTIONARIES[language]
    result = subprocess.run(["unmunch", base + ".dic", base + ".aff"], check=True,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    words = result.stdout.decode("utf-8", "replace").split("\n")
    # The stems too: unmunch leaves out some that carry only flags it does not expand.
    with open(base + ".dic", encoding="utf-8") as f:
        next(f)
        words += [line.split("/")[0].strip() for line in f]
    return sorted(set(w for w in words if w))


def manual_pages():
    """{name below the language folder: path} of the manual pages manpages-cs installs."""
    listing = subprocess.run(["dpkg", "-L", "manpages-cs"], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.split("\n")
    pages = {}
    for path in listing:
        match = re.search(r"/share/man/cs/(man\d/[^/]+\.gz)$", path)
        if match and os.path.isfile(path) and not os.path.islink(path):
            pages[match.group(1)] = path
    return dict(sorted(pages.items()))


def held_out(name):
    return zlib.crc32(name.encode()) % HOLD_OUT_MODULUS == 0


NAMED = {"aq": "'", "dq": '"', "lq": "“", "rq": "”", "Bq": "„", "bq": "‚", "oq": "‘",
         "cq": "’", "em": "—", "en": "–", "hy": "-", "bu": "•", "co": "©", "rg": "®",
         "de": "°", "mu": "×", "pl": "+", "mi": "-", "eq": "=", "<=": "≤", ">=": "≥",
         "ti": "~", "ha": "^", "rs": "\\", "sl": "/", "ga": "`", "ul": "_", "ba": "|",
         "Fo": "«", "Fc": "»", "fo": "‹", "fc": "›", "tm": "™", "sc": "§", "ct": "¢"}
STRINGS = {"Aq": "'", "R": "®", "Tm": "™", "lq": "“", "rq": "”"}
ESCAPE = re.compile(r"""\\(?:
      \((?P<n2>..)                     # \(xx
    | \[(?P<nb>[^\]]*)\]               # \[name]
    | \*(?:\((?P<s2>..)|\[(?P<sb>[^\]]*)\]|(?P<s1>.))   # strings
    | f(?:\(..|\[[^\]]*\]|.)           # fonts
    | s[-+]?(?:\d|\(\d\d|\[\d+\])      # sizes
    | [nk](?:\(..|\[[^\]]*\]|.)        # registers, marks
    | [hvwlLDoxbZN]'[^']*'             # motions and the like
    | (?P<c>.)                         # one character
    )""", re.X)


def _escape(match):
    if match.group("n2") or match.group("nb") is not None:
        return NAMED.get(match.group("n2") or match.group("nb"), "")
    if match.group("s2") or match.group("sb") is not None or match.group("s1"):
        return STRINGS.get(match.group("s2") or match.group("sb") or match.group("s1"), "")
    c = match.group("c")
    if c is None:
        return ""
    return {"-": "-", "e": "\\", "\\": "\\", " ": "\u00a0", "~": "\u00a0", "0": " ",
            "'": "´", "`": "`", ".": "."}.get(c, "")


def inline(text):
    return ESCAPE.sub(_escape, text)


TEXT_MACROS = {"SH", "SS", "B", "I", "SM", "SB", "IP", "TP"}
ALTERNATING = {"BR", "BI", "IB", "IR", "RB", "RI"}
BREAKS = {"PP", "LP", "P", "SH", "SS", "TP", "IP", "sp", "br", "HP", "TQ"}


def macro_arguments(rest):
    return [a[1:-1] if a.startswith('"') else a for a in re.findall(r'"[^"]*"|\S+', rest)]


def strip_groff(source):
    """The running text of a manual page: paragraphs, one a line."""
    paragraphs, current, skip = [], [], None
    for line in source.split("\n"):
        line = line.rstrip()
        if skip:
            if re.match(skip, line):
                skip = None
            continue
        if line.startswith((".\\\"", "'\\\"", '\\"')):
            continue
        if line.startswith((".", "'")):
            match = re.match(r"[.']\s*(\S+)\s*(.*)", line)
            if not match:
                continue
            name, rest = match.groups()
            if name in ("de", "am", "ig"):
                skip = r"[.']\s*\.\s*$"
                continue
            if name == "TS":
                skip = r"\.\s*TE"
                continue
            if name in BREAKS and current:
                paragraphs.append(" ".join(current))
                current = []
            if name in TEXT_MACROS:
                args = macro_arguments(rest)
                if name == "IP":
                    args = args[:1]
                if args:
                    current.append(inline(" ".join(args)))
                if name in ("SH", "SS") and current:
                    paragraphs.append(" ".join(current))
                    current = []
            elif name in ALTERNATING:
                current.append(inline("".join(macro_arguments(rest))))
            continue
        text = inline(line.split('\\"')[0]).strip()
        if text:
            current.append(text)
        elif current:
            paragraphs.append(" ".join(current))
            current = []
    if current:
        paragraphs.append(" ".join(current))
    return [re.sub(r"[ \t]+", " ", p).strip() for p in paragraphs if p.strip()]


def page_text(path):
    return strip_groff(gzip.open(path).read().decode("utf-8", "replace"))


HELP = "/usr/share/libreoffice/help/cs"
MESSAGES = "/usr/lib/libreoffice/program/resource/{}/LC_MESSAGES"
THESAURUS = "/usr/share/mythes/th_sk_SK_v2.dat"
BLOCK_TAGS = re.compile(r"<(?:/?(?:p|h\d|li|td|th|tr|div|table|ul|ol|br|title)\b)[^>]*>", re.I)


def help_pages():
    """{path below the help folder: path} of the Czech help's pages."""
    root = pathlib.Path(HELP)
    return {str(f.relative_to(root)): f for f in sorted(root.rglob("*.html"))}


def help_text(path):
    """The running text of a help page: paragraphs, one a line."""
    source = path.read_text(encoding="utf-8", errors="replace")
    source = re.sub(r"(?is)<(script|style|head|header|aside|nav)\b.*?</\1>", " ", source)
    source = re.sub(r"(?is)<div class=\"(?:bug|example)\".*?</div>", " ", source)
    paragraphs = []
    for part in BLOCK_TAGS.split(source):
        text = html.unescape(re.sub(r"<[^>]*>", "", part))
        text = re.sub(r"\s+", " ", text).strip()
        if text:
            paragraphs.append(text)
    return paragraphs


def catalogue_messages(path):
    """The translated texts of a compiled message catalogue (.mo)."""
    data = pathlib.Path(path).read_bytes()
    order = "<" if struct.unpack("<I", data[:4])[0] == 0x950412DE else ">"
    count, _, translations = struct.unpack(order + "III", data[8:20])
    result = []
    for i in range(count):
        length, offset = struct.unpack(order + "II", data[translations + 8 * i:translations + 8 * i + 8])
        for text in data[offset:offset + length].decode("utf-8", "replace").split("\0"):
            # Mnemonic marks (~Soubor, _Soubor) and markup are no part of the text.
            text = re.sub(r"[~_](?=\w)", "", re.sub(r"<[^>]*>", "", text))
            text = re.sub(r"\s+", " ", text).strip()
            if text and not text.startswith("Content-Type"):
                result.append(text)
    return result


def messages(language):
    """The texts of LibreOffice's message catalogues in `language`, each once."""
    folder = pathlib.Path(MESSAGES.format(language))
    seen = set()
    for path in sorted(folder.glob("*.mo")):
        for text in catalogue_messages(path):
            if text not in seen:
                seen.add(text)
    return sorted(seen)


def thesaurus_words():
    """The words and phrases of the Slovak thesaurus, one a line."""
    words = set()
    with open(THESAURUS, encoding="utf-8", errors="replace") as f:
        next(f)
        for line in f:
            for word in line.rstrip("\n").split("|"):
                word = re.sub(r"\([^)]*\)", "", word).strip()
                if word and word != "-" and not word.isdigit():
                    words.add(word)
    return sorted(words)


def held_out_text(name):
    return zlib.crc32(name.encode()) % HOLD_OUT_MODULUS == 0


def prose(language, held):
    """The prose of `language` in the model (`held` False) or held out of it (True), as lists of
    paragraphs by source."""
    sources = {}
    if language == "cs":
        pages = manual_pages()
        sources["man"] = [p for name in pages if held_out(name) == held
                          for p in page_text(pages[name])]
        helps = help_pages()
        sources["help"] = [p for name in helps if held_out(name) == held
                           for p in help_text(helps[name])]
    sources["messages"] = [m for m in messages(language) if held_out_text(m) == held]
    return sources


# ---- counting ------------------------------------------------------------------------------
def class_strings(text):
    """The text as two strings of one character a position: its class and its case."""
    table_class, table_case = {}, {}
    for ch in set(text):
        cls, case = classify(ch)
        table_class[ord(ch)] = chr(cls)
        table_case[ord(ch)] = chr(case)
    return text.translate(table_class), text.translate(table_case)


# The classes that the bytes above 0x7F of the five encodings give, whose neighbours the
# pairs alone tell too little about (ISO 8859-2's ž is Windows 1250's ľ: "tabuľka" and "už" both
# make their pairs cheap in Slovak): for them the model keeps what the class before says of the
# class after, and what the two classes before say of them (DOS 852's č is Kamenický's ť:
# "tlač" and "hrať" both end in a cheap pair; "vložte" has its ž where Slovak has no ľ).
CENTERS = set(CLASS[c] for c in ACCENTED) | {CLASS[c] for c in (
    "«", "»", "no-break space", "other latin letter", "symbol", "dash", "quote or bracket",
    "graphic")}


def count(text):
    classes, cases = class_strings(text)
    pairs = collections.Counter(zip(classes, classes[1:]))
    case_pairs = collections.Counter(zip(cases, cases[1:]))
    centers = "".join(chr(c) for c in CENTERS)
    triples = collections.Counter(t for t in zip(classes, classes[1:], classes[2:])
                                  if t[1] in centers or t[2] in centers)
    return ({(ord(a), ord(b)): n for (a, b), n in pairs.items()},
            {(ord(a), ord(b)): n for (a, b), n in case_pairs.items()},
            {(ord(a), ord(b), ord(c)): n for (a, b, c), n in triples.items()})


def mix(parts):
    """Counts of several sources, each scaled to its weight of one million pairs."""
    pairs, cases, triples = collections.Counter(), collections.Counter(), collections.Counter()
    for weight, (p, c, t) in parts:
        total_p, total_c = sum(p.values()), sum(c.values())
        for k, n in p.items():
            pairs[k] += weight * 1e6 * n / total_p
        for k, n in c.items():
            cases[k] += weight * 1e6 * n / total_c
        for k, n in t.items():
            triples[k] += weight * 1e6 * n / total_p
    return pairs, cases, triples


# Quarter bits a context ending in a center must be worth: more than one in its middle, as there
# are many more such triples and each takes room in the program.
LEAD_WORTH = 6


def contexts(pairs, triples, beta=2.0, least=20.0, worth=4):
    """{(a, b, c): quarter bits}: how much dearer (or, negative, cheaper) c after b is when a
    came before b than the pair b, c alone says, where the counts are enough to tell and the
    difference is worth keeping: for b one of the CENTERS, and for c one of them."""
    row = collections.Counter()
    for (a, b), n in pairs.items():
        row[a] += n
    # How often the pair a, b is followed by anything: by the triples where b is a center,
    # which are all counted; by the pair's own count where it is not, as only the triples
    # ending in a center are.
    both = collections.Counter()
    for (a, b, c), n in triples.items():
        if b in CENTERS:
            both[(a, b)] += n
    for (a, b), n in pairs.items():
        if b not in CENTERS:
            both[(a, b)] = n
    result = {}
    for (a, b, c), n in triples.items():
        if both[(a, b)] < least:
            continue
        alone = (pairs.get((b, c), 0) + 0.5) / (row[b] + 0.5 * len(CLASSES))
        given = (n + beta * alone) / (both[(a, b)] + beta)
        q = round(4 * (math.log2(alone) - math.log2(given)))
        if abs(q) >= (worth if b in CENTERS else LEAD_WORTH):
            result[(a, b, c)] = max(-127, min(127, q))
    # Triples never seen after a well-counted pair are dear too, where the pair alone is not.
    for (a, b), total in both.items():
        if total < 50 * least:
            continue
        for c in range(len(CLASSES)):
            if (a, b, c) in triples or (b not in CENTERS and c not in CENTERS):
                continue
            alone = (pairs.get((b, c), 0) + 0.5) / (row[b] + 0.5 * len(CLASSES))
            given = beta * alone / (total + beta)
            q = round(4 * (math.log2(alone) - math.log2(given)))
            if alone > 0.01 and q >= (worth if b in CENTERS else LEAD_WORTH):
                result[(a, b, c)] = min(127, q)
    return result


def costs(pairs, size, alpha=4.0):
    """-log2 P(b | a) in quarter bits: pair counts interpolated with the classes' own counts."""
    unigram = [0.5] * size
    for (a, b), n in pairs.items():
        unigram[b] += n
    total = sum(unigram)
    row_total = [0.0] * size
    for (a, b), n in pairs.items():
        row_total[a] += n
    table = []
    for a in range(size):
        row = []
        for b in range(size):
            p = (pairs.get((a, b), 0) + alpha * unigram[b] / total) / (row_total[a] + alpha)
            row.append(min(255, round(-4 * math.log2(p))))
        table.append(row)
    return table


# Classes of many letters, each of which a text holds rarely: a pair into one says only that
# some letter of the class comes, not which.
LETTER_GROUPS = [CLASS["other latin letter"], CLASS["other letter"]]


def identities(parts):
    """{class: quarter bits} for LETTER_GROUPS: the entropy of which letter of its class a
    character is, in the weighted texts (weight, text), to be paid on top of the pair that
    comes into the class. Without it Mac Central European's Ö Ś in "kÖŚ" cost as little as
    any one letter the dictionary's foreign names hold, and read better than DOS 852's "kůň"."""
    characters = [(weight, collections.Counter(text), len(text)) for weight, text in parts]
    result = {}
    for group in LETTER_GROUPS:
        letters = collections.Counter()
        for weight, seen, length in characters:
            for ch, n in seen.items():
                if classify(ch)[0] == group:
                    letters[ch.lower()] += weight * n / length
        total = sum(letters.values())
        entropy = -sum(n / total * math.log2(n / total) for n in letters.values()) if total else 0
        result[group] = round(4 * entropy)
    return result


def build(verbose=True):
    pages = manual_pages()
    training = [name for name in pages if not held_out(name)]
    words = {lang: "\n".join(dictionary_words(lang)) for lang in DICTIONARIES}
    words["sk"] += "\n" + "\n".join(thesaurus_words())
    counts = {lang: count("\n" + words[lang] + "\n") for lang in DICTIONARIES}
    texts = {lang: prose(lang, False) for lang in DICTIONARIES}
    prose_counts = {lang: {source: count("\n".join(paragraphs))
                           for source, paragraphs in texts[lang].items()}
                    for lang in DICTIONARIES}
    # Word forms for the letters' neighbours, prose for punctuation, digits and the spaces
    # between words; Slovak from Slovak sources only, so that the letters Slovak lacks (ě, ř, ů)
    # cost what they should.
    languages = {
        "cs": mix([(0.3, counts["cs"]), (0.25, prose_counts["cs"]["man"]),
                   (0.3, prose_counts["cs"]["help"]), (0.15, prose_counts["cs"]["messages"])]),
        "sk": mix([(0.25, counts["sk"]), (0.75, prose_counts["sk"]["messages"])]),
    }
    sources = {
        "cs": [(0.3, words["cs"])] + [(w, "\n".join(texts["cs"][s])) for w, s in
                                    ((0.25, "man"), (0.3, "help"), (0.15, "messages"))],
        "sk": [(0.25, words["sk"]), (0.75, "\n".join(texts["sk"]["messages"]))],
    }
    if verbose:
        print("in the model: dictionary forms " +
              ", ".join(f"{lang} {words[lang].count(chr(10)) + 1}" for lang in words) + "; " +
              "; ".join(f"{lang} {source} {sum(len(p) for p in paragraphs)} characters"
                        for lang in texts for source, paragraphs in texts[lang].items()))
    tables = {}
    for lang, (p, c, t) in languages.items():
        pair = costs(p, len(CLASSES))
        for group, extra in identities(sources[lang]).items():
            for row in pair:
                row[group] = min(255, row[group] + extra)
        tables[lang] = (pair, costs(c, 3, alpha=1.0), contexts(p, t))
    return tables, training, [name for name in pages if held_out(name)]


def c_array(values, per_line=24, indent="    "):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(indent + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    return lines


def write(tables, training, held):
    runs = class_runs()
    out = ["// Generated by scripts/build_model.py from Debian's dictionaries, thesaurus, manual",
           "// pages and LibreOffice texts in Czech and Slovak; edit that script, not this file.",
           '#include "engine/detect_model.h"', "", "namespace halvic::model {", "",
           "// Classes: " + ", ".join(CLASSES) + ".",
           f"static_assert(kClassCount == {len(CLASSES)});",
           f"static_assert(kOtherLetterClass == {CLASS['other letter']});",
           f"static_assert(kForeignClass == {CLASS['foreign']});", "",
           f"// Manual pages in the model: {len(training)}; held out for the benchmark: "
           f"{len(held)}:",
           *("//   " + line for line in _wrap(" ".join(held), 94)), "",
           f"const ClassRun kClassRuns[{len(runs)}] = {{"]
    for i in range(0, len(runs), 6):
        out.append("    " + " ".join(f"{{0x{cp:04X}, {packed}}}," for cp, packed in runs[i:i + 6]))
    out += ["};", f"const int kClassRunCount = {len(runs)};", ""]
    out.append("const Language kLanguages[kLanguageCount] = {")
    for lang, (pair, case, _) in tables.items():
        out.append(f"    // {lang}")
        out.append("    {{")
        flat = [v for row in pair for v in row]
        out += c_array(flat, per_line=30, indent="        ")
        out.append("    }, {")
        out += c_array([v for row in case for v in row], per_line=9, indent="        ")
        out.append("    }},")
    out += ["};", ""]
    entries = sorted((l << 18 | a << 12 | b << 6 | c, q) for l, (_, _, ctx) in enumerate(tables.values())
                     for (a, b, c), q in ctx.items())
    out.append(f"const std::uint32_t kContexts[{len(entries)}] = {{")
    out += c_array([f"0x{key << 8 | (q & 0xFF):08X}" for key, q in entries], per_line=8)
    out += ["};", f"const int kContextCount = {len(entries)};", "", "}  // namespace halvic::model", ""]
    (ROOT / "engine" / "detect_model.cpp").write_text("\n".join(out), encoding="utf-8")


def _wrap(text, width):
    lines, line = [], ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = (line + " " + word).strip()
    return lines + [line] if line else lines


def main():
    if "--install" in sys.argv[1:]:
        install()
    tables, training, held = build()
    write(tables, training, held)


if __name__ == "__main__":
    main()
