#!/usr/bin/env python3
"""Writes engine/plain_forms.cpp: the plain form of every character of the Basic Multilingual
Plane that has one, the ASCII text written for it where an output encoding lacks it.

A character's plain form is the typographic table below where it is listed there; else its
compatibility decomposition (NFKD, so ligatures, full-width and circled forms count too) with
the combining marks dropped, each part that is not ASCII taken from the typographic table. A
character that is only an accent (a space and marks) has none, and neither has one whose parts
are not all ASCII or that would take more than seven bytes. The 45 letters of the engine's letter
table (read from engine/encodings.cpp) keep their ASCII column, the sharp s included.

Python's unicodedata decides, so the table is the same for every build on every system.

Run from anywhere: python3 scripts/gen_plain_forms.py (--check: only tell whether the file
is current, exit status 1 when not)
"""
import pathlib
import re
import sys
import unicodedata

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "engine" / "plain_forms.cpp"
MAX_LENGTH = 7


def spans(*rows):
    table = {}
    for first, last, text in rows:
        for code in range(first, last + 1):
            table[code] = text
    return table


# The project's own plain forms: typographic characters that decompose to nothing plain, and
# the letters written with a stroke rather than a mark. The soft hyphen only marks where a word
# may break: it is dropped. The spacing accents (˘ ˇ ˙ ˛ ˝ ´ ¨ ¸) are left out on purpose: ASCII
# has no accent, and an apostrophe in their place would be a character the text does not hold.
TYPOGRAPHIC = spans(
    # spaces
    (0x00A0, 0x00A0, " "), (0x2000, 0x200A, " "), (0x202F, 0x202F, " "),
    (0x205F, 0x205F, " "), (0x3000, 0x3000, " "),
    # quotes and primes
    (0x00AB, 0x00AB, '"'), (0x00BB, 0x00BB, '"'), (0x201C, 0x201F, '"'),
    (0x2033, 0x2033, '"'), (0x2018, 0x201B, "'"), (0x2032, 0x2032, "'"),
    (0x2039, 0x203A, "'"),
    # dashes and minus
    (0x2010, 0x2015, "-"), (0x2212, 0x2212, "-"),
    # the ellipsis, bullets
    (0x2026, 0x2026, "..."), (0x2022, 0x2023, "*"), (0x2043, 0x2043, "*"),
    (0x25E6, 0x25E6, "*"),
    # signs
    (0x20AC, 0x20AC, "EUR"), (0x00A9, 0x00A9, "(C)"), (0x00AE, 0x00AE, "(R)"),
    (0x00D7, 0x00D7, "x"), (0x00B1, 0x00B1, "+-"), (0x00A6, 0x00A6, "|"),
    (0x2044, 0x2044, "/"), (0x2190, 0x2190, "<-"), (0x2192, 0x2192, "->"),
    (0x2194, 0x2194, "<->"),
    # box drawing: the lines and what joins them
    (0x2500, 0x2501, "-"), (0x2502, 0x2503, "|"), (0x2504, 0x2505, "-"),
    (0x2506, 0x2507, "|"), (0x2508, 0x2509, "-"), (0x250A, 0x250B, "|"),
    (0x250C, 0x254B, "+"), (0x254C, 0x254D, "-"), (0x254E, 0x254F, "|"),
    (0x2550, 0x2550, "-"), (0x2551, 0x2551, "|"), (0x2552, 0x256C, "+"),
    (0x256D, 0x2570, "+"), (0x2574, 0x2574, "-"), (0x2575, 0x2575, "|"),
    (0x2576, 0x2576, "-"), (0x2577, 0x2577, "|"), (0x2578, 0x2578, "-"),
    (0x2579, 0x2579, "|"), (0x257A, 0x257A, "-"), (0x257B, 0x257B, "|"),
    (0x257C, 0x257C, "-"), (0x257D, 0x257D, "|"), (0x257E, 0x257E, "-"),
    (0x257F, 0x257F, "|"),
    # letters with a stroke
    (0x0141, 0x0141, "L"), (0x0142, 0x0142, "l"), (0x0110, 0x0110, "D"),
    (0x0111, 0x0111, "d"), (0x00D8, 0x00D8, "O"), (0x00F8, 0x00F8, "o"),
    (0x0126, 0x0126, "H"), (0x0127, 0x0127, "h"), (0x0166, 0x0166, "T"),
    (0x0167, 0x0167, "t"), (0x0131, 0x0131, "i"),
    (0x00C6, 0x00C6, "AE"), (0x00E6, 0x00E6, "ae"), (0x0152, 0x0152, "OE"),
    (0x0153, 0x0153, "oe"),
    # the soft hyphen
    (0x00AD, 0x00AD, ""),
)


def letters():
    """{character: ASCII letter} for the 45 letters of the engine's letter table."""
    text = (ROOT / "engine" / "encodings.cpp").read_text(encoding="utf-8")
    rows = re.findall(r'\{0x[0-9A-F]{2}, "([^"]+)", \{(?:0x[0-9A-F]{2}, ){5}\'(.)\'\}\}', text)
    assert len(rows) == 45, len(rows)
    return {ord(ch): ascii for ch, ascii in rows}


def is_mark(ch):
    return unicodedata.category(ch) in ("Mn", "Mc", "Me")


def decomposed_form(code):
    """The plain form from the decomposition, or None."""
    text = ""
    mark = False
    for part in unicodedata.normalize("NFKD", chr(code)):
        if ord(part) < 0x80:
            text += part
        elif is_mark(part):
            mark = True
        elif ord(part) in TYPOGRAPHIC:
            text += TYPOGRAPHIC[ord(part)]
        else:
            return None
    if not text or len(text) > MAX_LENGTH:
        return None
    if mark and " " in text:
        return None
    return text


def plain_forms():
    """{code: plain form} for U+0080..U+FFFF, surrogates left out."""
    own = letters()
    forms = {}
    for code in range(0x80, 0x10000):
        if 0xD800 <= code <= 0xDFFF:
            continue
        if code in own:
            form = own[code]
            # Every accented letter's column is its decomposition; the sharp s has none.
            assert code == 0xDF or decomposed_form(code) == form, hex(code)
        elif code in TYPOGRAPHIC:
            form = TYPOGRAPHIC[code]
        else:
            form = decomposed_form(code)
        if form is not None:
            assert len(form) <= MAX_LENGTH and all(0x20 <= ord(c) < 0x7F for c in form), hex(code)
            forms[code] = form
    return forms


def c_string(text):
    return '"' + "".join(c if c not in '"\\' else "\\" + c for c in text) + '"'


def render():
    forms = plain_forms()
    out = ["// Generated by scripts/gen_plain_forms.py; edit that script, not this file.",
           f"// Unicode {unicodedata.unidata_version}, as Python's unicodedata has it.",
           '#include "engine/plain_forms.h"', "", "#include <iterator>", "", "namespace halvic {", "",
           "extern const PlainForm kPlainForms[] = {"]
    for code in sorted(forms):
        out.append(f"    {{0x{code:04X}, {c_string(forms[code])}}},")
    out += ["};", "extern const std::size_t kPlainFormCount = std::size(kPlainForms);", "",
            "}  // namespace halvic", ""]
    return "\n".join(out)


def main():
    text = render()
    if "--check" in sys.argv[1:]:
        if not OUTPUT.exists() or OUTPUT.read_text(encoding="utf-8") != text:
            print(f"{OUTPUT.relative_to(ROOT)} is not what {pathlib.Path(__file__).name} makes",
                  file=sys.stderr)
            return 1
        return 0
    OUTPUT.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
