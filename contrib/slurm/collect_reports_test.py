#!/usr/bin/env python3
"""collect_reports.py against report folders made by hand: which report a
row takes, and how the list is read."""
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).with_name("collect_reports.py")


def report(folder, status=0, job=None, started="2026-01-01T10:00:00Z"):
    pairs = [{"first": "a.jpg", "second": "b.jpg", "stitched": status == 0}]
    if status:
        pairs[0]["error"] = "too few matches"
    text = {"exit_status": status, "interrupted": False, "version": "1.0.0",
            "started": started,
            "folders": [{"folder": folder,
                         "stages": [{"stage": "stitch",
                                     "status": "succeeded"}],
                         "output": f"{folder}/out.tiff",
                         "output_written": status == 0, "pairs": pairs}]}
    if job:
        text["slurm"] = {"job_id": job, "array_job_id": job}
    return text


class CollectReports(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.scratch.name)
        (self.root / "reports").mkdir()

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, name, content):
        (self.root / "reports" / name).write_text(json.dumps(content))

    def collect(self, lines, *options):
        (self.root / "cores.txt").write_bytes(lines)
        run = subprocess.run(
            [sys.executable, SCRIPT, *options, self.root / "cores.txt",
             self.root / "reports"], capture_output=True, text=True)
        rows = [line.split("\t")[:3] for line in run.stdout.splitlines()[1:]]
        return run.returncode, rows, run.stderr

    def test_rows_follow_the_folder_in_the_report_not_the_task_number(self):
        # An earlier job ran a list in another order: its task 1 was C2.
        self.write("1-C2.json", report("/d/C2", status=1,
                                       started="2026-01-01T09:00:00Z"))
        self.write("2-C2.json", report("/d/C2", status=0))
        self.write("1-C1.json", report("/d/C1", status=1))
        status, rows, _ = self.collect(b"/d/C1\n/d/C2\n/d/C3\n")
        self.assertEqual(rows, [["/d/C1", "1", "0/1"], ["/d/C2", "0", "1/1"],
                                ["/d/C3", "no report", ""]])
        self.assertEqual(status, 1)

    def test_job_option_takes_only_that_jobs_reports(self):
        self.write("1-C1.json", report("/d/C1", status=0, job="71",
                                       started="2026-01-02T10:00:00Z"))
        self.write("old-C1.json", report("/d/C1", status=1, job="70"))
        self.assertEqual(self.collect(b"/d/C1\n", "--job", "70")[1],
                         [["/d/C1", "1", "0/1"]])
        self.assertEqual(self.collect(b"/d/C1\n", "--job", "72")[1],
                         [["/d/C1", "no report", ""]])
        self.assertEqual(self.collect(b"/d/C1\n")[:2],
                         (0, [["/d/C1", "0", "1/1"]]))

    def test_blank_lines_are_skipped_and_shift_nothing(self):
        self.write("1-C1.json", report("/d/C1"))
        self.write("3-C3.json", report("/d/C3"))
        status, rows, _ = self.collect(b"/d/C1\n\n/d/C3\n")
        self.assertEqual(rows, [["/d/C1", "0", "1/1"], ["/d/C3", "0", "1/1"]])
        self.assertEqual(status, 0)

    def test_carriage_return_is_refused_saying_why(self):
        status, rows, error = self.collect(b"/d/C1\r\n/d/C2\r\n")
        self.assertEqual(status, 2)
        self.assertEqual(rows, [])
        self.assertIn("line 1 ends in a carriage return", error)


if __name__ == "__main__":
    unittest.main()
