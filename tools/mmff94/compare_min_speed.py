#!/usr/bin/python3
"""Side-by-side timing of MMFF94s minimisation: ours (the
mmff_suite_min_bench benchmark of mechanics/driver, bench preset) against
RDKit's MMFFOptimizeMolecule (MMFF94s, no non-bonded cut-off, inter-fragment
terms on, repeated to convergence), in one run, pinned to one core.

Two sets:
  - the drug-like ETKDG set (mechanics/driver/tests/data/etkdg_drugs.txt.gz,
    tools/mmff94/make_etkdg_fixture.py), each molecule from its ETKDG
    conformer: typing + set-up + minimisation, and the minimisation alone
    (whole minus typing and set-up, on both sides);
  - the MMFF94s validation suite from its own geometries (whole run).
Times are CPU times, the best of several passes; each pass times RDKit and
then ours, so both see the same load. The minima are compared by energy
with RDKit's minimum from the same start (the fixture's).

Usage: compare_min_speed.py [--bench PATH] [--cpu N] [--passes K] [--suite DIR] [--per-molecule]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import etkdg_set  # noqa: E402
from bench_min_rdkit import suite_molecules  # noqa: E402
from rdkit.Chem import AllChem  # noqa: E402

SAME_MINIMUM = 0.05   # kcal/mol


def pin(cpu):
    """Re-runs this script under taskset on one core unless it already is."""
    if os.sched_getaffinity(0) == {cpu}:
        return
    os.execvp('taskset', ['taskset', '-c', str(cpu), sys.executable] + sys.argv)


def cpu_time(fn):
    t = time.thread_time()
    fn()
    return time.thread_time() - t


def rdkit_drug_times(drugs):
    """Per molecule: (whole, set-up) CPU seconds of RDKit."""
    out = {}
    for d in drugs:
        mol = etkdg_set.rdkit_molecule(d)
        start = mol.GetConformer().GetPositions()

        def whole():
            conf = mol.GetConformer()
            for i, p in enumerate(start):
                conf.SetAtomPosition(i, p.tolist())
            while AllChem.MMFFOptimizeMolecule(mol, **etkdg_set.MMFF_ARGS) != 0:
                pass

        def setup():
            props = AllChem.MMFFGetMoleculeProperties(mol, mmffVariant='MMFF94s')
            AllChem.MMFFGetMoleculeForceField(mol, props, nonBondedThresh=1000.0, ignoreInterfragInteractions=False)

        out[d['name']] = (cpu_time(whole), cpu_time(setup))
    return out


def rdkit_suite_time(folder):
    """CPU seconds of RDKit over the suite molecules (bench_min_rdkit.py's set)."""
    built = suite_molecules(folder)

    def run():
        for mol, start in built:
            conf = mol.GetConformer()
            for i, p in enumerate(start):
                conf.SetAtomPosition(i, p)
            while AllChem.MMFFOptimizeMolecule(mol, **etkdg_set.MMFF_ARGS) != 0:
                pass
    return cpu_time(run), len(built)


def ours(bench):
    """Our benchmark's results: {name: record} with cpu_time in seconds."""
    env = dict(os.environ, OPENBLAS_NUM_THREADS='1')
    text = subprocess.run([bench, '--benchmark_format=json', '--benchmark_min_time=0.05'], env=env, check=True,
                          capture_output=True, text=True).stdout
    out = {}
    for b in json.loads(text)['benchmarks']:
        scale = {'ms': 1e-3, 'us': 1e-6, 'ns': 1e-9, 's': 1.0}[b.get('time_unit', 'ns')]
        b['cpu'] = b['cpu_time'] * scale
        out[b['name']] = b
    return out


def best(runs, key):
    return min(r[key] for r in runs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bench', default=os.path.join(REPO, 'build-bench', 'mechanics', 'driver', 'mmff_suite_min_bench'))
    ap.add_argument('--cpu', type=int, default=max(os.sched_getaffinity(0)))
    ap.add_argument('--passes', type=int, default=3)
    ap.add_argument('--suite', default=os.path.join(REPO, '..', 'shared', 'data', 'mmff94'))
    ap.add_argument('--per-molecule', action='store_true')
    args = ap.parse_args()
    pin(args.cpu)
    drugs = etkdg_set.read_fixture(os.path.join(REPO, 'mechanics', 'driver', 'tests', 'data', 'etkdg_drugs.txt.gz'))
    rd, us, rd_suite = {}, {}, []
    for _ in range(args.passes):
        for name, t in rdkit_drug_times(drugs).items():
            rd.setdefault(name, []).append(t)
        rd_suite.append(rdkit_suite_time(args.suite))
        for name, rec in ours(args.bench).items():
            us.setdefault(name, []).append(rec)
    print('One core (cpu %d), CPU times, best of %d passes; ours: %s' % (args.cpu, args.passes, args.bench))
    rows = []
    for d in drugs:
        name = d['name']
        whole = min(r['cpu'] for r in us['etkdg/' + name])
        setup = min(r['cpu'] for r in us['etkdg_setup/' + name])
        last = us['etkdg/' + name][-1]
        rw = min(t[0] for t in rd[name])
        rs = min(t[1] for t in rd[name])
        rows.append(dict(name=name, atoms=len(d['elements']), ours=whole, ours_min=max(whole - setup, 0.0), rdkit=rw,
                         rdkit_min=max(rw - rs, 0.0), iterations=int(last['iterations']), energy=last['energy'],
                         gmax=last['gmax'], status=int(last['status']), ref=d['minimum']))
    if args.per_molecule:
        print('%-22s %5s %5s %9s %9s %6s %11s %11s %9s' % ('molecule', 'atoms', 'iter', 'ours ms', 'RDKit ms', 'ratio',
                                                          'ours E', 'RDKit E', 'gmax'))
        for r in rows:
            print('%-22s %5d %5d %9.2f %9.2f %6.2f %11.4f %11.4f %9.2e' % (
                r['name'], r['atoms'], r['iterations'], 1e3 * r['ours'], 1e3 * r['rdkit'], r['ours'] / r['rdkit'],
                r['energy'], r['ref'], r['gmax']))
    tot = lambda k: sum(r[k] for r in rows)  # noqa: E731
    print('\nETKDG set, %d molecules (typing + set-up + minimisation to convergence):' % len(rows))
    print('  total      ours %8.1f ms  RDKit %8.1f ms  ratio %.2f' % (1e3 * tot('ours'), 1e3 * tot('rdkit'),
                                                                     tot('ours') / tot('rdkit')))
    print('  minimisation alone: ours %8.1f ms  RDKit %8.1f ms  ratio %.2f' % (
        1e3 * tot('ours_min'), 1e3 * tot('rdkit_min'), tot('ours_min') / tot('rdkit_min')))
    ratios = [r['ours'] / r['rdkit'] for r in rows]
    print('  per molecule: median ratio %.2f, faster than RDKit on %d of %d' % (
        statistics.median(ratios), sum(x < 1.0 for x in ratios), len(rows)))
    for lo, hi in ((0, 30), (30, 150), (150, 10 ** 9)):
        sel = [r for r in rows if lo <= r['iterations'] < hi]
        if sel:
            print('  %3d%s outer iterations: %3d molecules, ratio %.2f' % (
                lo, ('-%d' % (hi - 1)) if hi < 10 ** 9 else '+   ', len(sel),
                sum(r['ours'] for r in sel) / sum(r['rdkit'] for r in sel)))
    same = sum(abs(r['energy'] - r['ref']) <= SAME_MINIMUM for r in rows)
    lower = sum(r['energy'] < r['ref'] - SAME_MINIMUM for r in rows)
    higher = sum(r['energy'] > r['ref'] + SAME_MINIMUM for r in rows)
    print('  minima: %d within %.2f kcal/mol of RDKit\'s, %d lower, %d higher; status not 0: %d; largest final '
          'atom gradient %.2e' % (same, SAME_MINIMUM, lower, higher, sum(r['status'] != 0 for r in rows),
                                  max(r['gmax'] for r in rows)))
    suite_ours = min(r['cpu'] for r in us['suite_min'])
    suite_rd, count = min(rd_suite)
    print('\nMMFF94s suite from its own geometries, %d molecules: ours %.3f ms, RDKit %.3f ms per molecule, '
          'ratio %.2f' % (count, 1e3 * suite_ours / count, 1e3 * suite_rd / count, suite_ours / suite_rd))


if __name__ == '__main__':
    main()
