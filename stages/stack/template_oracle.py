"""Substitutes templates with Python's string.Template, for comparison.

Reads a JSON list of {"template": text, "values": {name: text}} from the file
named by the first argument and writes, to the file named by the second, one
result per case: {"text": result}, {"invalid": [line, column]} or
{"unknown": name}.
"""
import json
import re
import string
import sys


def substitute(case):
    try:
        return {"text": string.Template(case["template"]).substitute(case["values"])}
    except KeyError as error:
        return {"unknown": error.args[0]}
    except ValueError as error:
        match = re.search(r"line (\d+), col (\d+)", str(error))
        return {"invalid": [int(match.group(1)), int(match.group(2))]}


with open(sys.argv[1], encoding="utf-8") as cases:
    results = [substitute(case) for case in json.load(cases)]
with open(sys.argv[2], "w", encoding="utf-8") as out:
    json.dump(results, out)
