"""Compares what pellmora-batch wrote for one core folder on Linux and on
Windows (scripts/windows-end-to-end.sh): every image byte for byte; the batch
log and the stack script line for line, where the Windows copy must end every
line with CR LF and may write \\ where Linux writes /; each archive entry by
name and content (texts as above), every name UTF-8 with the UTF-8 flag
set.

usage: compare_windows_outputs.py LINUX_FOLDER WINDOWS_FOLDER CORE
(both folders beside cores/, which holds the core as it was before the run)
       compare_windows_outputs.py --printed LINUX_FOLDER WINDOWS_FOLDER FILE
compares instead what the runs printed, saved as FILE in each folder, line
for line as the logs.
Prints what differs and exits 1, or exits 0."""

import pathlib
import sys
import zipfile

UTF8_FLAG = 0x800
TEXT_SUFFIXES = {".txt", ".xml"}


def text_difference(linux_bytes, windows_bytes):
    """None when the texts are the same lines, the Windows one in CR LF."""
    windows_lines = windows_bytes.split(b"\r\n")
    if any(b"\n" in line for line in windows_lines):
        return "has a line that does not end with CR LF"
    linux_lines = linux_bytes.split(b"\n")
    if len(linux_lines) != len(windows_lines):
        return "has %d lines, Linux %d" % (len(windows_lines), len(linux_lines))
    for number, (linux, windows) in enumerate(zip(linux_lines, windows_lines), 1):
        if windows.replace(b"\\", b"/") != linux:
            return "line %d is %r, on Linux %r" % (number, windows, linux)
    return None


def archive_difference(linux_path, windows_path):
    """None when both archives hold the same entries with UTF-8 names."""
    with zipfile.ZipFile(linux_path) as linux, zipfile.ZipFile(windows_path) as windows:
        linux_names = sorted(linux.namelist())
        windows_names = sorted(windows.namelist())
        if linux_names != windows_names:
            return "holds %s, on Linux %s" % (windows_names, linux_names)
        for entry in windows.infolist():
            if not entry.filename.isascii() and not entry.flag_bits & UTF8_FLAG:
                return "entry %r lacks the UTF-8 flag" % entry.filename
            windows_bytes, linux_bytes = windows.read(entry), linux.read(entry.filename)
            if pathlib.PurePosixPath(entry.filename).suffix in TEXT_SUFFIXES:
                difference = text_difference(linux_bytes, windows_bytes)
                if difference:
                    return "entry %r %s" % (entry.filename, difference)
            elif windows_bytes != linux_bytes:
                return "entry %r differs from Linux's" % entry.filename
    return None


def printed_difference(linux_folder, windows_folder, name):
    """1 and a line on what differs, or 0, for what both runs printed."""
    linux, windows = linux_folder / name, windows_folder / name
    difference = text_difference(linux.read_bytes(), windows.read_bytes())
    if difference:
        print("windows end-to-end: %s: the Windows run's %s" % (name, difference),
              file=sys.stderr)
        return 1
    lines = linux.read_bytes().count(b"\n")
    print("windows end-to-end: %s: %d printed lines compared, the same"
          % (name, lines), file=sys.stderr)
    return 0 if lines else 1


def main():
    if sys.argv[1] == "--printed":
        return printed_difference(*map(pathlib.Path, sys.argv[2:5]))
    linux_folder, windows_folder, core = map(pathlib.Path, sys.argv[1:4])
    linux_core, windows_core = linux_folder / core, windows_folder / core
    # What the run added to the core folder, which starts as its copy in cores/.
    original = linux_folder.parent / "cores" / core
    inputs = {path.relative_to(original) for path in original.rglob("*")}
    outputs = sorted(path.relative_to(linux_folder) for path in linux_core.rglob("*")
                     if path.is_file() and path.relative_to(linux_core) not in inputs)
    archive = pathlib.Path("archives") / (core.name + ".zip")
    if (linux_folder / archive).exists():
        outputs.append(archive)
    failures = []
    for output in outputs:
        linux, windows = linux_folder / output, windows_folder / output
        if not windows.exists():
            failures.append("%s: missing on Windows" % output)
            continue
        if output.suffix == ".zip":
            difference = archive_difference(linux, windows)
        elif output.suffix in TEXT_SUFFIXES:
            difference = text_difference(linux.read_bytes(), windows.read_bytes())
        elif linux.read_bytes() != windows.read_bytes():
            difference = "differs from Linux's byte for byte"
        else:
            difference = None
        if difference:
            failures.append("%s: %s" % (output, difference))
    for failure in failures:
        print("windows end-to-end: " + failure, file=sys.stderr)
    print("windows end-to-end: %s: %d outputs compared, %d differ"
          % (core, len(outputs), len(failures)), file=sys.stderr)
    return 1 if failures or not outputs else 0


if __name__ == "__main__":
    sys.exit(main())
