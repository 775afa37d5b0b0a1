#!/usr/bin/python3
"""Runs the grid benchmarks of ov_graphics beside psi4 and prints the ratios.

Build the benchmarks first, then run by hand (psi4 is the Debian package; its
module lives outside the default Python path):

    cmake --preset bench
    cmake --build build-bench --target graphics_property_grid_bench \\
        graphics_density_bench graphics_dft_bench
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 \\
        tools/graphics/bench_grids.py [--cpu N] [--rounds R]

Benzene on psi4's 72 x 78 x 31 cube grid (0.2 bohr, 3 bohr beyond the
atoms), RHF/6-31G* for the Gaussian kernels and B3LYP/6-31G* for the
numerical-basis density. The serial comparisons run pinned to one processor
(--cpu, the last one this process may use by default), both sides in turn
for R rounds, and compare CPU time (best of the rounds); the thread counts
run unpinned and compare real time. psi4 runs with one thread.

The peers:
  psi4 density kernel   RKSFunctions.compute_points over the grid in blocks
                        of 8 x 4 x 4 points (the blocks ov_graphics uses),
                        basis extents at 1e-12; the blocks are made before
                        the clock starts
  psi4 density gradient the same with set_deriv(1) (density and gradient)
  psi4 cubeprop         psi4.cubeprop with the density task on the same grid
                        (grid set-up, evaluation and the cube file), of the
                        RHF wave function for the Gaussian driver and of the
                        B3LYP wave function for the numerical-basis density
Orbital gradients, local ionization and the polarization potential have no
psi4 peer here; their points per second are printed alone.
"""
import json
import math
import os
import subprocess
import sys
import time

# One thread in psi4 and its BLAS, set before the libraries load: an idle
# pool of BLAS threads would spin beside every small matrix product.
for variable in ('OMP_NUM_THREADS', 'OPENBLAS_NUM_THREADS', 'MKL_NUM_THREADS'):
    os.environ[variable] = '1'

import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
BENCH = os.path.join(ROOT, 'build-bench', 'graphics')
sys.path.insert(0, HERE)

import make_dft_fixtures  # noqa: E402  (the B3LYP benzene of the DFT fixtures)
import make_psi4_fixtures as fixtures  # noqa: E402  (psi4 set-up and the RHF benzene)
import psi4  # noqa: E402

PROGRAMS = {
    'grid': os.path.join(BENCH, 'graphics_property_grid_bench'),
    'kernel': os.path.join(BENCH, 'numerics', 'graphics_density_bench'),
    'dft': os.path.join(BENCH, 'dft', 'graphics_dft_bench'),
}
SERIAL = [
    ('grid', 'density_grid/1/'), ('grid', 'density_grid_first/1/'), ('kernel', 'total_density/benzene'),
    ('kernel', 'density_gradient'), ('kernel', 'orbital_gradient'), ('kernel', 'local_ionization'),
    ('kernel', 'potential/polpot'), ('kernel', 'potential/elpot'), ('grid', 'surface_potential/1/'),
    ('grid', 'density_surface/'), ('dft', 'dft_total_density'),
]
THREADED = [('grid', 'density_grid/'), ('grid', 'density_grid_first/8/'), ('grid', 'surface_potential/8/')]


def option(name, default):
    if name in sys.argv:
        return int(sys.argv[sys.argv.index(name) + 1])
    return default


def read_grid():
    path = os.path.join(ROOT, 'graphics', 'numerics', 'bench', 'data', 'benzene_631gs.grid')
    with open(path) as f:
        f.readline()
        origin = [float(v) for v in f.readline().split()]
        steps = [float(v) for v in f.readline().split()]
        counts = [int(v) for v in f.readline().split()]
    return np.array(origin), np.array(steps), counts


def compact_blocks(basis):
    """psi4 blocks of the benchmark grid, 8 x 4 x 4 points each."""
    origin, steps, (nx, ny, nz) = read_grid()
    extents = psi4.core.BasisExtents(basis, 1e-12)
    blocks = []
    vector = psi4.core.Vector.from_array
    for k0 in range(0, nz, 4):
        for j0 in range(0, ny, 4):
            for i0 in range(0, nx, 8):
                k, j, i = np.meshgrid(np.arange(k0, min(k0 + 4, nz)), np.arange(j0, min(j0 + 4, ny)),
                                      np.arange(i0, min(i0 + 8, nx)), indexing='ij')
                x, y, z = (origin[a] + steps[a] * v.ravel().astype(float) for a, v in enumerate((i, j, k)))
                blocks.append(psi4.core.BlockOPoints(vector(x), vector(y), vector(z), vector(np.zeros_like(x)),
                                                     extents))
    return blocks, nx * ny * nz


def psi4_kernel_seconds(wfn, blocks, deriv):
    """CPU seconds of one pass of psi4's density kernel over the blocks."""
    functions = psi4.core.RKSFunctions(wfn.basisset(), 128, wfn.basisset().nbf())
    functions.set_pointers(wfn.Da())
    functions.set_deriv(deriv)
    start = time.process_time()
    for block in blocks:
        functions.compute_points(block)
    return time.process_time() - start


def cubeprop_seconds(wfn, scratch):
    psi4.set_options({'cubeprop_tasks': ['density'], 'cubic_grid_spacing': [0.2, 0.2, 0.2],
                      'cubic_grid_overage': [3.0, 3.0, 3.0]})
    os.chdir(scratch)
    start = time.process_time()
    psi4.cubeprop(wfn)
    return time.process_time() - start


def run_ours(program, filters, pin):
    """name -> benchmark record (JSON) of the benchmarks that match a filter."""
    command = [PROGRAMS[program], '--benchmark_format=json',
               '--benchmark_filter=' + '|'.join(filters)]
    if pin is not None:
        command = ['taskset', '-c', str(pin)] + command
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return {b['name']: b for b in json.loads(out)['benchmarks']}


def seconds(record, kind='cpu_time'):
    scale = {'ns': 1e-9, 'us': 1e-6, 'ms': 1e-3, 's': 1.0}[record['time_unit']]
    return record[kind] * scale


def best(samples):
    return min(samples) if samples else math.nan


def main():
    cpu = option('--cpu', max(os.sched_getaffinity(0)))
    rounds = option('--rounds', 3)
    for program in PROGRAMS.values():
        if not os.path.exists(program):
            raise SystemExit('build the benchmarks first: %s is missing' % program)
    load_before = os.getloadavg()
    everything = set(os.sched_getaffinity(0))
    mol, energy, rhf = fixtures.run_scf(fixtures.BENCH['benzene_631gs'], '/tmp/ov_bench_psi4_rhf')
    _, _, _, b3lyp = make_dft_fixtures.run_b3lyp(make_dft_fixtures.MOLECULES['dft_benzene'], '/tmp/ov_bench_psi4_dft')
    blocks, points = compact_blocks(rhf.basisset())

    psi = {'kernel': [], 'gradient': [], 'cube_rhf': [], 'cube_dft': []}
    ours = {}
    for _ in range(rounds):
        os.sched_setaffinity(0, {cpu})
        psi['kernel'].append(psi4_kernel_seconds(rhf, blocks, 0))
        psi['gradient'].append(psi4_kernel_seconds(rhf, blocks, 1))
        psi['cube_rhf'].append(cubeprop_seconds(rhf, '/tmp/ov_bench_psi4_rhf'))
        psi['cube_dft'].append(cubeprop_seconds(b3lyp, '/tmp/ov_bench_psi4_dft'))
        os.sched_setaffinity(0, everything)
        for program in PROGRAMS:
            filters = [f for p, f in SERIAL if p == program]
            for name, record in run_ours(program, filters, cpu).items():
                ours.setdefault(name, []).append(record)
        for name, record in run_ours('grid', [f for _, f in THREADED], None).items():
            ours.setdefault(name, []).append(record)
    load_after = os.getloadavg()

    def cpu_of(name):
        return best([seconds(r) for r in ours[name]])

    def real_of(name):
        return best([seconds(r, 'real_time') for r in ours[name]])

    def rate(name):
        return max(r['points_per_s'] for r in ours[name])

    kernel = best(psi['kernel'])
    print('Load average before %.1f %.1f %.1f, after %.1f %.1f %.1f; serial runs pinned to processor %d; '
          'best of %d rounds' % (*load_before, *load_after, cpu, rounds))
    print('Benzene RHF/6-31G*, %d functions, %d grid points' % (rhf.basisset().nbf(), points))
    print()
    print('%-52s %10s %10s %8s' % ('one thread (CPU time)', 'ours', 'psi4', 'ratio'))
    rows = [
        ('grid_density (driver)', cpu_of('density_grid/1/real_time'), kernel),
        ('grid_density, first call of a run', cpu_of('density_grid_first/1/real_time'), kernel),
        ('density_kernel (bare kernel)', cpu_of('total_density/benzene_631gs'), kernel),
        ('grid_density against psi4 cubeprop', cpu_of('density_grid/1/real_time'), best(psi['cube_rhf'])),
        ('dft_density (B3LYP) against psi4 cubeprop', cpu_of('dft_total_density'), best(psi['cube_dft'])),
    ]
    for label, mine, theirs in rows:
        print('%-52s %8.1f ms %8.1f ms %7.1fx' % (label, 1e3 * mine, 1e3 * theirs, theirs / mine))
    gradient = points / best(psi['gradient'])
    print('%-52s %8.2f M/s %8.2f M/s %6.1fx' % ('density gradient, points per second', rate('density_gradient') / 1e6,
                                                  gradient / 1e6, rate('density_gradient') / gradient))
    for label, name in (('orbital gradient', 'orbital_gradient'), ('local ionization', 'local_ionization')):
        print('%-52s %8.2f M/s' % (label + ', points per second', rate(name) / 1e6))
    for label, name in (('electrostatic potential', 'potential/elpot_benzene_2048'),
                        ('polarization potential', 'potential/polpot_benzene_32')):
        print('%-52s %8.0f /s' % (label + ', points per second', rate(name)))
    print()
    def all_threads_cpu(name):
        return min(r['all_threads_cpu_ms'] for r in ours[name])

    print('threads (real time)          1 thread   n threads   speed-up   CPU of all threads a call')
    single = real_of('density_grid/1/real_time')
    for n in (2, 4, 8):
        name = 'density_grid/%d/real_time' % n
        multi = real_of(name)
        print('grid_density, %d threads   %8.1f ms %9.1f ms %9.1fx   %6.1f ms (1 thread %.1f ms)' % (
            n, 1e3 * single, 1e3 * multi, single / multi, all_threads_cpu(name),
            all_threads_cpu('density_grid/1/real_time')))
    first = real_of('density_grid_first/1/real_time')
    print('grid_density first call, 8 %8.1f ms %9.1f ms %9.1fx' % (
        1e3 * first, 1e3 * real_of('density_grid_first/8/real_time'),
        first / real_of('density_grid_first/8/real_time')))
    surface = ours['surface_potential/1/real_time'][0]
    one = real_of('surface_potential/1/real_time')
    print('potential at the 0.002 surface, 8 %6.0f ms %9.0f ms %9.1fx   (%d distinct of %d vertices)' % (
        1e3 * one, 1e3 * real_of('surface_potential/8/real_time'), one / real_of('surface_potential/8/real_time'),
        surface['distinct'], surface['vertices']))
    print()
    for builder, name in (('slice-wise', 'density_surface/0'), ('whole-grid', 'density_surface/1')):
        record = ours[name][0]
        print('density surface at 0.002, %s: %.2f ms, %d vertices, %.1f bohr^3 enclosed, %.0f %% of triangles '
              'along the normals' % (builder, 1e3 * cpu_of(name), record['vertices'], record['volume_bohr3'],
                                     record['along_normals_pct']))


if __name__ == '__main__':
    main()
