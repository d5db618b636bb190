#!/usr/bin/env python3
"""Gathers the JSON reports of a pellmora-batch job array into one table.

    collect_reports.py [--job JOB] cores.txt reports/ > results.tsv

Prints one tab-separated line per core folder of the list: the folder, the
run's exit status (or "no report" when no report of that folder was found,
e.g. its task was killed), pairs stitched of all pairs, the output image, and
the failures. A report belongs to a line when it records that line's folder
(and, with --job, comes from that Slurm job array); of several, the one that
started last counts. The list is read as pellmora-array.sbatch reads it:
line N is task N, blank lines are skipped, and a line ending in a carriage
return is refused. Exits with 1 when any folder has no report or did not end
with status 0, with 2 for a list or folder that cannot be read.
"""
import argparse
import json
import pathlib
import sys


def refuse(message):
    print(f"collect_reports: {message}", file=sys.stderr)
    sys.exit(2)


def read_core_list(path):
    """The folders of the list, with their line numbers (= task ids)."""
    cores = []
    try:
        lines = pathlib.Path(path).read_bytes().split(b"\n")
    except OSError as error:
        refuse(f"cannot read {path}: {error.strerror}")
    for number, raw in enumerate(lines, start=1):
        if raw.endswith(b"\r"):
            refuse(f"{path} line {number} ends in a carriage return "
                   "(Windows line ends); convert the list first: "
                   f"sed -i 's/\\r$//' {path}")
        line = raw.decode(errors="surrogateescape")
        if line.strip():
            cores.append((number, line))
    return cores


def report_folder(report):
    folders = report.get("folders", [])
    return folders[0]["folder"] if len(folders) == 1 else None


def report_job(report):
    slurm = report.get("slurm", {})
    return slurm.get("array_job_id", slurm.get("job_id"))


def read_reports(report_folder_path, job):
    """The newest report of each folder, of job `job` when one is given."""
    newest = {}
    for path in sorted(pathlib.Path(report_folder_path).glob("*.json")):
        try:
            report = json.loads(path.read_text())
        except (OSError, ValueError) as error:
            print(f"collect_reports: skipping {path}: {error}", file=sys.stderr)
            continue
        folder = report_folder(report)
        if folder is None or (job is not None and report_job(report) != job):
            continue
        if folder not in newest or \
                report.get("started", "") >= newest[folder].get("started", ""):
            newest[folder] = report
    return newest


def folder_row(folder):
    pairs = folder.get("pairs", [])
    stitched = sum(1 for pair in pairs if pair["stitched"])
    failures = [f'{stage["stage"]} {stage["status"]}: {stage.get("message", "")}'
                for stage in folder["stages"] if stage["status"] != "succeeded"]
    failures += [f'pair {pair["first"]} + {pair["second"]}: {pair["error"]}'
                 for pair in pairs if not pair["stitched"]]
    output = folder["output"] if folder.get("output_written") else ""
    return f"{stitched}/{len(pairs)}", output, "; ".join(failures)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--job", help="only reports of this Slurm job array")
    parser.add_argument("core_list")
    parser.add_argument("report_folder")
    arguments = parser.parse_args()
    if not pathlib.Path(arguments.report_folder).is_dir():
        refuse(f"not a folder: {arguments.report_folder}")
    cores = read_core_list(arguments.core_list)
    reports = read_reports(arguments.report_folder, arguments.job)
    all_good = True
    print("folder\texit_status\tpairs\toutput\tfailures")
    for _, core in cores:
        report = reports.get(core)
        if report is None:
            print(f"{core}\tno report\t\t\t")
            all_good = False
            continue
        all_good &= report["exit_status"] == 0
        pairs, output, failures = folder_row(report["folders"][0])
        print(f'{core}\t{report["exit_status"]}\t{pairs}\t{output}\t{failures}')
    return 0 if all_good else 1


if __name__ == "__main__":
    sys.exit(main())
