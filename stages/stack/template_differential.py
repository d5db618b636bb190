#!/usr/bin/python3
"""Holds the stack template's substitution against Python's string.Template.

Generates random templates and values from pieces that exercise every rule,
substitutes each with string.Template and with the C++ substitution through
the probe program, and compares the results: the text, the line and column
of an invalid dollar sign, or the unknown name. Exits non-zero on any
disagreement, printing the first few.
"""

import argparse
import json
import random
import re
import string
import subprocess
import sys

PIECES = [
    "$", "$$", "{", "}", "${", "batchLength", "sourceFiles", "outputPath",
    "BatchLength", "output", "_", "s", "9", " ", "\n", "\u00e9", "&amp;",
    '<Source value="', '"/>', "x_1",
]
NAMES = ["batchLength", "sourceFiles", "outputPath"]


def text(rng):
    return "".join(rng.choice(PIECES) for _ in range(rng.randint(0, 10)))


def substitute(case):
    try:
        return {"text": string.Template(case["template"]).substitute(case["values"])}
    except KeyError as error:
        return {"unknown": error.args[0]}
    except ValueError as error:
        match = re.search(r"line (\d+), col (\d+)", str(error))
        return {"invalid": [int(match.group(1)), int(match.group(2))]}


def main():
    arguments = argparse.ArgumentParser(description=__doc__)
    arguments.add_argument("--probe", required=True, nargs="+",
                           help="the probe program, after the emulator that runs it if any")
    arguments.add_argument("--count", type=int, default=3000)
    arguments.add_argument("--seed", type=int, default=20261218)
    options = arguments.parse_args()
    rng = random.Random(options.seed)
    cases = [{"template": text(rng), "values": {name: text(rng) for name in NAMES}}
             for _ in range(options.count)]

    run = subprocess.run(options.probe, input=json.dumps(cases).encode(),
                         capture_output=True, check=True)
    answers = json.loads(run.stdout)
    if len(answers) != len(cases):
        sys.exit("the probe answered %d of %d cases" % (len(answers), len(cases)))
    failures = [(case, answer, substitute(case))
                for case, answer in zip(cases, answers) if answer != substitute(case)]
    for case, answer, expected in failures[:5]:
        print("case %s\n  here:   %s\n  python: %s" % (
            json.dumps(case), json.dumps(answer), json.dumps(expected)))
    print("%d cases, %d disagreements" % (len(cases), len(failures)))
    sys.exit(1 if failures else 0)


main()
