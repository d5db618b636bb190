#!/usr/bin/python3
"""Holds the config.ini reader against Python's configparser.

Generates many INI texts (biased toward texts that load), loads each one with
configparser (strict mode, basic interpolation) and with the C++ reader
through the probe program, and compares the outcome of the load (success, or
the line and kind of the error) and of every lookup (the value, or the kind of
failure). Exits non-zero on any disagreement, or when the generated texts
failed to reach every outcome.

The texts avoid the three places where our reader deliberately differs from
configparser: header lines holding a second "]", lookups in DEFAULT itself,
and white space or upper-case letters outside ASCII.
"""

import argparse
import collections
import configparser
import io
import json
import random
import subprocess
import sys

SECTION_NAMES = [
    "General", "Processing", "Zerene", "general", "GENERAL", "a", "b",
    "A b", " padded ", "x=y", "k:v", "%(a)s", "semi;colon", "#hash", "[inner",
    "Ünïcode°", "DEFAULTS", " DEFAULT ", "default",
]
KEY_NAMES = [
    "a", "b", "c", "d", "e", "browsepath", "archivepath", "corecount",
    "launchpath", "install", "my key", "x.y", "na%me", "q(u)ote", "éclair°",
    "[k", "k]",
]
WORDS = [
    "C:/data", "/home/lab/cores", "NULL", "NULL ; remark", "2", "-3", "0x1F",
    '"quoted value"', "'single'", "a # b", "x;y", "[a]", "[b", "k = v", "k: v",
    "{{Install}}ZereneStacker -batchScript {{script}}", "é°€", "tab\there",
    "=", ":", "%%", "100%%", "(s)", ")s",
]
BAD_PERCENT = ["%", "%x", "%(", "%(a", "%(a)", "%()s", "%(a)d", "%s", "% (a)s"]
CHAIN_KEYS = ["n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10",
              "n11", "n12", "n13"]
INDENTS = [" ", " ", " ", "\t", "  ", "\t ", "\x0b", "\x0c", "\x1c", "\x1f"]
BLANKS = ["", "", " ", "\t", "  \t ", "\x0c"]

# Outcomes that every run must reach at least once.
LOAD_KINDS = {"loaded", "duplicate section", "duplicate key",
              "before the first section header", "malformed"}
LOOKUP_KINDS = {"value", "fallback", "no section", "no key", "bad percent",
                "bad reference", "missing reference", "too deep"}

# Words in the C++ messages that name each kind of failure.
MESSAGE_WORDS = {
    "duplicate section": ["duplicate section"],
    "duplicate key": ["duplicate key"],
    "before the first section header": ["before the first section header",
                                       "byte-order mark"],
    "malformed": ["neither a section header nor a key line",
                  "key line without a key"],
    "failed": [""],
    "no section": ["no section"],
    "no key": ["has no key"],
    "bad percent": ["must be followed by '%' or '('"],
    "bad reference": ["is not closed by ')s'"],
    "missing reference": ["names no key"],
    "too deep": ["levels deep"],
}


def random_case(rng, text):
    return "".join(c.upper() if c.isascii() and rng.random() < 0.5 else c
                   for c in text)


def indent(rng, deep=False):
    count = rng.randint(1, 6 if deep else 3)
    return "".join(rng.choice(INDENTS) for _ in range(count))


def comment(rng):
    lead = rng.choice(["", "", " ", "\t", "    "])
    return lead + rng.choice(["#", ";"]) + rng.choice(
        ["", " a comment", " key = value", "[General]", " 100% %(x)s"])


def value_text(rng, keys):
    """A value: words, escapes and references, now and then a bad '%'."""
    pieces = []
    for _ in range(rng.choice([0, 1, 1, 2, 3, 4])):
        roll = rng.random()
        if roll < 0.45:
            pieces.append(rng.choice(WORDS))
        elif roll < 0.55:
            pieces.append("%%")
        elif roll < 0.75 and sum(p.startswith("%(") for p in pieces) < 2:
            name = rng.choice(keys) if rng.random() < 0.85 else "nokey"
            pieces.append("%(" + random_case(rng, name) + ")s")
        elif roll < 0.82:
            pieces.append(rng.choice(BAD_PERCENT))
        else:
            pieces.append(rng.choice([" ", "", "\t", "  "]))
    return "".join(pieces)


def separator(rng):
    return (rng.choice(["", "", " ", "\t", "  "]) + rng.choice("==:") +
            rng.choice(["", " ", " ", "\t", "  "]))


def malformed_line(rng):
    return rng.choice(["just words", "  = empty key", ": also empty",
                       "[]", "[unclosed", "]x[", "\t"])


class TextBuilder:
    """Builds one INI text line by line, remembering nothing about outcomes:
    configparser decides what the text means."""

    def __init__(self, rng):
        self.rng = rng
        self.lines = []

    def add(self, line):
        if line.strip().startswith("["):
            # configparser ends a header's name at its last "]", our reader
            # at the first: keep to one "]" where a line could be a header.
            first = line.index("]") + 1 if "]" in line else len(line)
            line = line[:first] + line[first:].replace("]", ")")
        self.lines.append(line)

    def filler(self):
        """Blank and comment lines, which may stand anywhere."""
        for _ in range(self.rng.choice([0, 0, 0, 1, 2])):
            self.add(self.rng.choice(BLANKS) if self.rng.random() < 0.5
                     else comment(self.rng))

    def key_line(self, key, value, lead=""):
        self.add(lead + random_case(self.rng, key) + separator(self.rng) +
                 value + self.rng.choice(["", "", " ", "\t"]))

    def continuation(self, lead, keys):
        """Lines indented deeper than `lead`, with blank and comment lines."""
        for _ in range(self.rng.randint(1, 4)):
            roll = self.rng.random()
            if roll < 0.2:
                self.add(self.rng.choice(BLANKS))
            elif roll < 0.3:
                self.add(lead + indent(self.rng) + comment(self.rng))
            elif roll < 0.4:
                # Looks like a header or a key line, but continues the value.
                self.add(lead + indent(self.rng) + self.rng.choice(
                    ["[General]", "[a] tail", "a = 1", "b: 2", "[x"]))
            else:
                self.add(lead + indent(self.rng) + value_text(self.rng, keys))

    def chain(self, keys, lead):
        """A chain of references some ten levels deep, maybe circular."""
        length = self.rng.randint(8, len(CHAIN_KEYS) - 1)
        last = self.rng.choice(["end", "end%%", "%(n0)s", "%(n3)s", "%%"])
        for i in range(length):
            self.key_line(CHAIN_KEYS[i],
                          "v" + str(i) + "%(" + CHAIN_KEYS[i + 1] + ")s", lead)
        self.key_line(CHAIN_KEYS[length], last, lead)
        keys.extend(CHAIN_KEYS[:length + 1])

    def section(self, name, keys, used_sections):
        self.add(self.rng.choice(["", "", " ", "\t  "]) + "[" + name + "]" +
                 self.rng.choice(["", "", " ", " ; remark", " tail [x"]))
        used_sections.append(name)
        self.filler()
        # Right after a header the first key line may be indented at will.
        lead = indent(self.rng, deep=True) if self.rng.random() < 0.2 else ""
        used_keys = set()
        if self.rng.random() < 0.15:
            self.chain(keys, lead)
            used_keys.update(CHAIN_KEYS)
        for _ in range(self.rng.randint(0, 6)):
            key = self.rng.choice(KEY_NAMES)
            if key in used_keys and self.rng.random() < 0.95:
                continue
            used_keys.add(key)
            self.key_line(key, value_text(self.rng, keys), lead)
            if self.rng.random() < 0.25:
                self.continuation(lead, keys)
            if self.rng.random() < 0.01:
                self.add(lead + malformed_line(self.rng))
            self.filler()
            if self.rng.random() < 0.1:
                # A key line indented less than the one before.
                lead = lead[:-1]

    def text(self):
        ending = self.rng.choice(["\n", "\n", "\r\n", "\r\n", "\r", "mixed"])
        parts = []
        for line in self.lines:
            parts.append(line)
            parts.append(self.rng.choice(["\n", "\r\n", "\r"])
                         if ending == "mixed" else ending)
        if parts and self.rng.random() < 0.3:
            parts.pop()  # no line end after the last line
        return "".join(parts)


def generate_text(rng):
    builder = TextBuilder(rng)
    builder.filler()
    if rng.random() < 0.03:
        builder.add(rng.choice(["key = value", "words", "  [x]y", "x"]))
    keys = list(KEY_NAMES)
    used_sections = []
    for _ in range(rng.choice([0, 1, 2, 2, 3, 3, 4, 5])):
        if rng.random() < 0.15:
            name = "DEFAULT"
        elif used_sections and rng.random() < 0.03:
            name = rng.choice(used_sections)
        else:
            name = rng.choice([n for n in SECTION_NAMES
                               if n not in used_sections] or SECTION_NAMES)
        builder.section(name, keys, used_sections)
    builder.filler()
    return builder.text()


def oracle_load(text):
    parser = configparser.ConfigParser(
        strict=True, interpolation=configparser.BasicInterpolation())
    try:
        parser.read_file(io.StringIO(text, newline=None), "config.ini")
    except configparser.DuplicateSectionError as error:
        return None, ("duplicate section", error.lineno)
    except configparser.DuplicateOptionError as error:
        if error.option == "":
            # A second empty key is a duplicate to configparser; our reader
            # collects both as malformed lines and reads on.
            return None, ("failed", None)
        return None, ("duplicate key", error.lineno)
    except configparser.MissingSectionHeaderError as error:
        return None, ("before the first section header", error.lineno)
    except configparser.ParsingError as error:
        return None, ("malformed", error.errors[0][0])
    return parser, ("loaded", None)


def oracle_lookup(parser, lookup):
    section, key = lookup[0], lookup[1]
    if not parser.has_section(section):
        return "no section", None
    try:
        if len(lookup) == 3:
            value = parser.get(section, key, fallback=lookup[2])
            present = parser.optionxform(key) in parser[section]
            return ("value" if present else "fallback"), value
        return "value", parser.get(section, key)
    except configparser.NoOptionError:
        return "no key", None
    except configparser.InterpolationDepthError:
        return "too deep", None
    except configparser.InterpolationMissingOptionError:
        return "missing reference", None
    except configparser.InterpolationSyntaxError as error:
        bad_reference = "bad interpolation variable reference" in str(error)
        return ("bad reference" if bad_reference else "bad percent"), None


def lookups_for(rng, parser):
    """Every key of every section, in varied letter case, plus misses."""
    known = set(parser.defaults())
    for section in parser.sections():
        known.update(parser[section].keys())
    candidates = sorted(known) + ["nokey", "corecount"]
    sections = parser.sections() + ["Nope"]
    sections += [s.swapcase() for s in parser.sections()
                 if s.isascii() and s.swapcase() not in parser.sections()
                 and s.swapcase() != "DEFAULT"]
    lookups = []
    for section in sections:
        missing = not parser.has_section(section)
        for key in rng.sample(candidates, 2) if missing else candidates:
            asked = random_case(rng, key)
            if rng.random() < 0.3:
                fallback = rng.choice(["", "fallback", "100%", "%(a)s"])
                lookups.append([section, asked, fallback])
            else:
                lookups.append([section, asked])
    return lookups


def disagreement(expected, answer):
    """None when the probe's answer matches configparser's, else why not."""
    kind, detail = expected
    ok, text = answer
    if kind in ("loaded", "value", "fallback"):
        if not ok:
            return "probe failed: " + text
        if detail is not None and text != detail:
            return "value %r, expected %r" % (text, detail)
        return None
    if ok:
        return "probe succeeded with %r, expected %s" % (text, kind)
    if not any(word in text for word in MESSAGE_WORDS[kind]):
        return "probe message %r does not say %s" % (text, kind)
    if isinstance(detail, int) and not text.startswith(
            "config.ini line %d: " % detail):
        return "probe message %r does not name line %d" % (text, detail)
    return None


def main():
    arguments = argparse.ArgumentParser(description=__doc__)
    arguments.add_argument("--probe", required=True, nargs="+",
                           help="the probe program, after the emulator that runs it if any")
    arguments.add_argument("--count", type=int, default=3000)
    arguments.add_argument("--seed", type=int, default=20261218)
    options = arguments.parse_args()
    rng = random.Random(options.seed)

    cases, expectations = [], []
    for _ in range(options.count):
        text = generate_text(rng)
        parser, load = oracle_load(text)
        lookups = lookups_for(rng, parser) if parser else []
        expected = [(load[0], load[1])]
        expected += [oracle_lookup(parser, lookup) for lookup in lookups]
        cases.append({"text": text, "lookups": lookups})
        expectations.append(expected)

    run = subprocess.run(options.probe, input=json.dumps(cases),
                         capture_output=True, text=True, check=True)
    answers = json.loads(run.stdout)

    failures, seen, loaded, lookup_count = [], collections.Counter(), 0, 0
    for case, expected, answer in zip(cases, expectations, answers):
        loaded += expected[0][0] == "loaded"
        lookup_count += len(case["lookups"])
        results = [answer["load"]] + answer["lookups"]
        if len(results) != len(expected):
            failures.append((case["text"], "load", "answer count differs"))
            continue
        asked = [None] + case["lookups"]
        for question, want, got in zip(asked, expected, results):
            seen[want[0]] += 1
            problem = disagreement(want, got)
            if problem:
                failures.append((case["text"], question or "load", problem))

    print("%d texts, %d loaded, %d lookups, %d disagreements" %
          (len(cases), loaded, lookup_count, len(failures)))
    print("outcomes: " + ", ".join("%s %d" % item for item in sorted(seen.items())))
    for text, question, problem in failures[:10]:
        print("text %r\n  %s: %s" % (text, question, problem))
    unreached = (LOAD_KINDS | LOOKUP_KINDS) - set(seen)
    if unreached:
        print("outcomes never reached: %s" % ", ".join(sorted(unreached)))
    return 1 if failures or unreached else 0


if __name__ == "__main__":
    sys.exit(main())
