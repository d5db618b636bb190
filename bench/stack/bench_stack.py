#!/usr/bin/python3
"""Benchmark of pellmora-stack against align_image_stack + enfuse.

On a core of stack folders with the sharp tiles beside them (make_core.py
--stacks K --with-stacked), for each CPU count asked for, side by side in one
run and pinned to the same CPUs with taskset:

  pellmora-stack   on a stack script made from the shipped template;
  enfuse pipeline  per stack folder: align_image_stack -a, then
                   enfuse --hard-mask --contrast-weight=1
                   --exposure-weight=0 --saturation-weight=0
                   (several folders at once with --enfuse-jobs).

It prints wall time, CPU time and peak memory of each, their time ratio,
and, against the sharp tiles, each folder's PSNR and sharpness (RMS of a
band-pass of the grey image, 1.0 = as sharp as the sharp tile) for
pellmora-stack, enfuse and the best single exposure; then it stitches the
stacked core and the sharp tiles with pellmora-batch and compares the
offsets pair for pair.

The enfuse pipeline needs Debian's hugin-tools and enfuse:
  scripts/install-deps.sh --stack-benchmark
Example, from the top of a build:
  /usr/bin/python3 /work/shared/tools/make_core.py /tmp/core --n 20 \\
      --width 6000 --height 4000 --stacks 5 --with-stacked
  /usr/bin/python3 bench/stack/bench_stack.py /tmp/core /tmp/bench --cpus 2,all
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import time

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def stack_folders(core):
    return sorted(d for d in os.listdir(core)
                  if os.path.isdir(os.path.join(core, d)))


def write_script(core, output, path):
    """The stack script the stack stage writes: the shipped template filled."""
    text = open(os.path.join(SOURCE, 'stack_template.xml')).read()
    escape = lambda s: (s.replace('&', '&amp;').replace('<', '&lt;')
                        .replace('>', '&gt;').replace('"', '&quot;'))
    folders = stack_folders(core)
    sources = ''.join('<Source value="%s"/>\n' % escape(os.path.join(core, d))
                      for d in folders)
    values = {'batchLength': str(len(folders)), 'sourceFiles': sources,
              'outputPath': escape(output + '/')}
    out, i = [], 0
    while i < len(text):
        if text[i] != '$':
            out.append(text[i]); i += 1; continue
        if text[i + 1] == '$':
            out.append('$'); i += 2; continue
        j = i + 1
        while j < len(text) and (text[j].isalnum() or text[j] == '_'):
            j += 1
        out.append(values[text[i + 1:j]]); i = j
    open(path, 'w').write(''.join(out))


def run_measured(command):
    """(wall seconds, CPU seconds, peak resident kB) of `command`."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    errors = process.stderr.read().decode(errors='replace')
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit('failed: %s\n%s' % (' '.join(command), errors))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def run_ours(stacker, core, work, cpus):
    output = os.path.join(work, 'pellmora-stack')
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)
    script = os.path.join(work, 'stack.xml')
    write_script(core, output, script)
    return output, run_measured(['taskset', '-c', cpus, stacker, script])


def enfuse_folder(core, name, output, cpus):
    temporary = os.path.join(output, '.' + name)
    os.makedirs(temporary)
    exposures = sorted(os.path.join(core, name, f)
                       for f in os.listdir(os.path.join(core, name))
                       if f.endswith('.jpg'))
    first = run_measured(['taskset', '-c', cpus, 'align_image_stack', '-a',
                          os.path.join(temporary, 'al_')] + exposures)
    aligned = sorted(os.path.join(temporary, f) for f in os.listdir(temporary))
    second = run_measured(
        ['taskset', '-c', cpus, 'enfuse', '--hard-mask', '--contrast-weight=1',
         '--exposure-weight=0', '--saturation-weight=0', '-o',
         os.path.join(temporary, 'out.tif')] + aligned)
    return temporary, first, second


def run_enfuse(core, work, cpus, jobs):
    output = os.path.join(work, 'enfuse')
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(
            lambda name: (name, enfuse_folder(core, name, output, cpus)),
            stack_folders(core)))
    wall = time.monotonic() - start
    cpu, peak = 0.0, 0
    for name, (temporary, first, second) in results:
        cpu += first[1] + second[1]
        peak = max(peak, first[2], second[2])
        # Outside the timing: the same JPEG quality as pellmora-stack writes.
        image = cv2.imread(os.path.join(temporary, 'out.tif'))
        cv2.imwrite(os.path.join(output, name + '.jpg'), image,
                    [cv2.IMWRITE_JPEG_QUALITY, 95])
        shutil.rmtree(temporary)
    return output, (wall, cpu, peak)


def sharpness(image):
    grey = cv2.cvtColor(image, cv2.COLOR_BGR2GRAY).astype(np.float32)
    band = cv2.GaussianBlur(grey, (0, 0), 1.5) - cv2.GaussianBlur(grey, (0, 0), 3)
    return float(np.sqrt(np.mean(band ** 2)))


def quality(core, results):
    """Per folder: (PSNR, relative sharpness) of each result and the best
    single exposure (the one of highest PSNR)."""
    rows = []
    for name in stack_folders(core):
        truth = cv2.imread(os.path.join(core, name + '.jpg'))
        sharp = sharpness(truth)
        row = {}
        for label, folder in results:
            image = cv2.imread(os.path.join(folder, name + '.jpg'))
            row[label] = (cv2.PSNR(image, truth), sharpness(image) / sharp)
        exposures = [cv2.imread(os.path.join(core, name, f))
                     for f in sorted(os.listdir(os.path.join(core, name)))]
        best = max(exposures, key=lambda e: cv2.PSNR(e, truth))
        row['best exposure'] = (cv2.PSNR(best, truth), sharpness(best) / sharp)
        rows.append((name, row))
    return rows


def stitch_offsets(batch, folder, work):
    """The (x, y) offsets per pair of pellmora-batch's stitch of `folder`."""
    run_dir = os.path.join(work, 'batch')
    os.makedirs(run_dir, exist_ok=True)
    shutil.copy(os.path.join(SOURCE, 'config.sample.ini'),
                os.path.join(run_dir, 'config.ini'))
    report = os.path.join(work, os.path.basename(folder) + '.json')
    subprocess.run([batch, '--report', report, folder], cwd=run_dir,
                   check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    data = json.load(open(report))
    folders = data['folders'] if isinstance(data, dict) else data
    return [(p.get('x_offset'), p.get('y_offset')) for p in folders[0]['pairs']]


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('core', help='make_core.py --stacks K --with-stacked output')
    parser.add_argument('work', help='scratch folder for the results')
    parser.add_argument('--cpus', default='2,all',
                        help='CPU counts to pin to, comma-separated (default 2,all)')
    parser.add_argument('--enfuse-jobs', type=int, default=0,
                        help='stack folders enfuse works on at once '
                             '(default: one per 4 CPUs, at least 1)')
    parser.add_argument('--build', default=os.path.join(SOURCE, 'build'))
    args = parser.parse_args()
    for tool in ('align_image_stack', 'enfuse', 'taskset'):
        if shutil.which(tool) is None:
            sys.exit('%s is missing: scripts/install-deps.sh --stack-benchmark '
                     'installs hugin-tools and enfuse' % tool)
    stacker = os.path.join(args.build, 'stacker', 'pellmora-stack')
    batch = os.path.join(args.build, 'batch', 'pellmora-batch')
    core = os.path.abspath(args.core)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    allowed = sorted(os.sched_getaffinity(0))
    folders = stack_folders(core)
    first = cv2.imread(os.path.join(core, folders[0] + '.jpg'))
    print('%d stack folders of %d exposures, %dx%d' % (
        len(folders), len(os.listdir(os.path.join(core, folders[0]))),
        first.shape[1], first.shape[0]))

    outputs = {}
    for count in args.cpus.split(','):
        n = len(allowed) if count == 'all' else int(count)
        cpus = ','.join(str(c) for c in allowed[:n])
        jobs = args.enfuse_jobs or max(1, n // 4)
        ours_dir, ours = run_ours(stacker, core, os.path.join(work, str(n)), cpus)
        enfuse_dir, theirs = run_enfuse(core, os.path.join(work, str(n)), cpus, jobs)
        outputs = {'pellmora-stack': ours_dir, 'enfuse': enfuse_dir}
        print('%2d CPUs  pellmora-stack %7.1f s wall %7.1f s CPU %6.0f MB peak'
              % (n, ours[0], ours[1], ours[2] / 1024))
        print('         enfuse pipeline %6.1f s wall %7.1f s CPU %6.0f MB peak '
              '(%d folders at once)' % (theirs[0], theirs[1], theirs[2] / 1024, jobs))
        print('         pellmora-stack is %.1f x faster' % (theirs[0] / ours[0]))

    rows = quality(core, list(outputs.items()))
    labels = ['pellmora-stack', 'enfuse', 'best exposure']
    print('\nPSNR dB / sharpness against the sharp tile')
    print('%-8s' % 'folder' + ''.join('%22s' % l for l in labels))
    for name, row in rows:
        print('%-8s' % name + ''.join('%14.2f / %5.3f' % row[l] for l in labels))
    print('%-8s' % 'mean' + ''.join(
        '%14.2f / %5.3f' % tuple(np.mean([row[l][k] for _, row in rows])
                                 for k in (0, 1)) for l in labels))

    truth_dir = os.path.join(work, 'truth')
    shutil.rmtree(truth_dir, ignore_errors=True)
    os.makedirs(truth_dir)
    for name in folders:
        os.symlink(os.path.join(core, name + '.jpg'),
                   os.path.join(truth_dir, name + '.jpg'))
    truth = stitch_offsets(batch, truth_dir, work)
    stacked = stitch_offsets(batch, outputs['pellmora-stack'], work)
    same = sum(1 for a, b in zip(truth, stacked) if a == b)
    print('\nstitch offsets: %d of %d pairs the same as the sharp tiles\'' % (
        same, len(truth)))
    for i, (a, b) in enumerate(zip(truth, stacked)):
        if a != b:
            print('  pair %d: sharp tiles %s, stacked %s' % (i + 1, a, b))


if __name__ == '__main__':
    main()
