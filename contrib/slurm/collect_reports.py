#!/usr/bin/env python3
"""Gathers the JSON reports of a pellmora-batch job array into one table.

    collect_reports.py cores.txt reports/ > results.tsv

Prints one tab-separated line per core folder of the list: the folder, the
run's exit status (or "no report" when its task never wrote one, e.g. it was
killed), pairs stitched of all pairs, the output image, and the failures.
Exits with 1 when any folder has no report or did not end with status 0.
"""
import json
import pathlib
import sys


def folder_row(folder):
    pairs = folder.get("pairs", [])
    stitched = sum(1 for pair in pairs if pair["stitched"])
    failures = [f'{stage["stage"]} {stage["status"]}: {stage.get("message", "")}'
                for stage in folder["stages"] if stage["status"] != "succeeded"]
    failures += [f'pair {pair["first"]} + {pair["second"]}: {pair["error"]}'
                 for pair in pairs if not pair["stitched"]]
    output = folder["output"] if folder.get("output_written") else ""
    return f"{stitched}/{len(pairs)}", output, "; ".join(failures)


def main(core_list, report_folder):
    cores = [line.strip() for line in open(core_list) if line.strip()]
    reports = {}
    for path in pathlib.Path(report_folder).glob("*.json"):
        task = path.name.split("-", 1)[0]
        reports[task] = json.loads(path.read_text())
    all_good = True
    print("folder\texit_status\tpairs\toutput\tfailures")
    for task, core in enumerate(cores, start=1):
        report = reports.get(str(task))
        if report is None:
            print(f"{core}\tno report\t\t\t")
            all_good = False
            continue
        all_good &= report["exit_status"] == 0
        for folder in report["folders"]:
            pairs, output, failures = folder_row(folder)
            print(f'{core}\t{report["exit_status"]}\t{pairs}\t{output}\t{failures}')
    return 0 if all_good else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
