#!/usr/bin/python3
"""Both surface builders of ov_graphics against scikit-image's marching cubes
on caffeine's total density (RHF/6-31G*) on a 119 x 113 x 68 grid of 0.2
bohr, isovalue 0.002, in one interleaved run. Prints; nothing is written
but a scratch copy of the grid.

    cmake --preset bench
    cmake --build build-bench -j3 --target graphics_property_grid_bench
    /usr/bin/python3 tools/surfaces/bench_caffeine_surface.py [--rounds R] [--cpu N]

Each round runs the benchmark (caffeine_density_surface, both builders,
5 repetitions, median CPU time) and then scikit-image (python3-skimage,
marching_cubes with its default method and normals, spacing 0.2, median CPU
time of 5 calls on the same float32 array), both pinned to one processor
(--cpu, the last one this process may use by default). The ratio of each
round is scikit-image's time over ours; the load average is printed with
every round.
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time

os.environ['OMP_NUM_THREADS'] = '1'
import numpy as np  # noqa: E402
from skimage import measure  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
BENCH = os.path.join(ROOT, 'build-bench', 'graphics', 'graphics_property_grid_bench')
SHAPE = (68, 113, 119)  # z, y, x: x runs fastest in the grid file


def ours(cpu, grid_file):
    env = dict(os.environ, ORVA_BENCH_GRID_OUT=grid_file)
    out = subprocess.run(['taskset', '-c', str(cpu), BENCH, '--benchmark_filter=caffeine_density_surface',
                          '--benchmark_repetitions=5', '--benchmark_format=json'],
                         env=env, check=True, capture_output=True, text=True).stdout
    times, triangles = {}, {}
    for record in json.loads(out)['benchmarks']:
        if record.get('aggregate_name') == 'median':
            builder = 'slice-wise' if record['run_name'].endswith('/0') else 'whole-grid'
            times[builder] = record['cpu_time']
            triangles[builder] = int(record['triangles'])
    return times, triangles


def skimage_ms(values):
    samples = []
    for _ in range(5):
        start = time.process_time()
        _, faces, _, _ = measure.marching_cubes(values, 0.002, spacing=(0.2, 0.2, 0.2))
        samples.append(1e3 * (time.process_time() - start))
    return statistics.median(samples), len(faces)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--cpu', type=int, default=max(os.sched_getaffinity(0)))
    args = parser.parse_args()
    os.sched_setaffinity(0, {args.cpu})
    grid_file = os.path.join(tempfile.mkdtemp(), 'caffeine_density.f32')
    ratios = {'slice-wise': [], 'whole-grid': []}
    for round_ in range(args.rounds):
        load = os.getloadavg()[0]
        times, triangles = ours(args.cpu, grid_file)
        values = np.fromfile(grid_file, dtype=np.float32).reshape(SHAPE)
        peer, faces = skimage_ms(values)
        line = 'round %d, load %.1f: scikit-image %.2f ms (%d triangles)' % (round_ + 1, load, peer, faces)
        for builder in ('slice-wise', 'whole-grid'):
            ratios[builder].append(peer / times[builder])
            line += '; %s %.2f ms (%d), %.2fx' % (builder, times[builder], triangles[builder],
                                                 peer / times[builder])
        print(line, flush=True)
    for builder, values in ratios.items():
        print('%s: %.2f-%.2fx faster than scikit-image (median %.2fx)' %
              (builder, min(values), max(values), statistics.median(values)))


if __name__ == '__main__':
    main()
